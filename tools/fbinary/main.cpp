// fbinary: lists, checks and converts back to Intel HEX any F-Binary file.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fbinary_reader.h"
#include "ihex_writer.h"
#include "segment_log.h"

namespace {

const char usage[] =
    "Usage: fbinary list FILE\n"
    "       fbinary check FILE\n"
    "       fbinary to-ihex [--record-size 16|32] [--log LOG] FILE [OUT]\n";

const char description[] =
    "\n"
    "list    one line per segment: number, file offset, address, length as\n"
    "        stored (data and pad byte), last address; then the totals.\n"
    "check   exit status 0 when FILE is well formed, 1 with a message naming\n"
    "        the segment and its file offset when it is not.\n"
    "to-ihex Intel HEX on standard output or in OUT: data records of 16 (or 32)\n"
    "        bytes, an 04 record wherever the upper 16 address bits change, an\n"
    "        end-of-file record. Each segment reads back as a segment of its own.\n"
    "        A record stores its length rounded up to even, so the last byte of\n"
    "        an even length may be data or the 0xFF pad byte: all Length bytes\n"
    "        are written, as erased flash holds 0xFF anyway. --log names the\n"
    "        converter's log of the file, whose [Segment] lines give the real\n"
    "        lengths; then no pad byte is written.\n"
    "Exit status 0 on success, 1 on a malformed file or an I/O error, 2 on wrong\n"
    "usage.\n";

int usage_error() {
    std::fputs(usage, stderr);
    return 2;
}

void report(const char *path, const std::string &what) {
    std::fprintf(stderr, "fbinary: %s: %s\n", path, what.c_str());
}

FILE *open_input(const char *path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        report(path, "is a directory");
        return nullptr;
    }
    FILE *stream = std::fopen(path, "rb");
    if (stream == nullptr) report(path, std::string("cannot open: ") + std::strerror(errno));
    return stream;
}

// The walk's result as the commands report it.
int finish_walk(const char *path, FILE *stream, bool ok, const fbinary_problem &problem) {
    std::fclose(stream);
    if (!ok && problem.fault != FBINARY_FAULT_NONE) report(path, fbinary_describe(problem));
    return ok ? 0 : 1;
}

struct Totals : fbinary_visitor {
    uint64_t segments = 0;
    uint64_t bytes = 0;
    bool print = false;
    bool head(const fbinary_head &h) override {
        ++segments;
        bytes += h.length;
        if (print) {
            if (h.length == 0)
                std::printf("%7" PRIu64 "  0x%08" PRIx64 "  0x%08" PRIx32 "  0x%08" PRIx32 "  -\n", h.number,
                            h.offset, h.address, h.length);
            else
                std::printf("%7" PRIu64 "  0x%08" PRIx64 "  0x%08" PRIx32 "  0x%08" PRIx32 "  0x%08" PRIx64 "\n",
                            h.number, h.offset, h.address, h.length, uint64_t{h.address} + h.length - 1);
        }
        return true;
    }
    bool data(const fbinary_head &, uint64_t, const uint8_t *, size_t) override { return true; }
    bool end(const fbinary_head &) override { return true; }
};

int list_or_check(const char *path, bool list) {
    FILE *stream = open_input(path);
    if (stream == nullptr) return 1;
    Totals totals;
    totals.print = list;
    if (list) std::printf("segment  offset      address     length      last\n");
    fbinary_problem problem{};
    const bool ok = fbinary_walk(stream, totals, &problem);
    const uint64_t file_size = FBINARY_HEAD_BYTES * totals.segments + totals.bytes;
    if (list && ok)
        std::printf("total: %" PRIu64 " segments, 0x%" PRIx64 " bytes of data and pad, file 0x%" PRIx64 " bytes\n",
                    totals.segments, totals.bytes, file_size);
    if (!list && ok)
        std::printf("%s: well formed: %" PRIu64 " segments, 0x%" PRIx64 " bytes\n", path, totals.segments, file_size);
    return finish_walk(path, stream, ok, problem);
}

// Writes the records of every segment; with a log, only the real lengths.
struct ToIhex : fbinary_visitor {
    ihex_writer writer{};
    FILE *log = nullptr;
    uint64_t real = 0;    // bytes of the current record to write
    std::string failure;  // why the walk was stopped

    bool head(const fbinary_head &h) override {
        real = h.length;
        if (log != nullptr) {
            segment_log_entry e{};
            char text[200];
            if (!segment_log_next(log, &e)) {
                std::snprintf(text, sizeof text, "has no line for segment %" PRIu64 " at offset 0x%" PRIx64, h.number,
                              h.offset);
                failure = text;
                return false;
            }
            if (e.number != h.number || e.address != h.address || (e.length + (e.length & 1)) != h.length) {
                std::snprintf(text, sizeof text,
                              "line for segment %" PRIu64 " (0x%" PRIx32 ", 0x%" PRIx32
                              ") does not match segment %" PRIu64 " at offset 0x%" PRIx64 " (0x%" PRIx32 ", 0x%" PRIx32
                              ")",
                              e.number, e.address, e.length, h.number, h.offset, h.address, h.length);
                failure = text;
                return false;
            }
            real = e.length;
        }
        ihex_writer_segment(&writer, h.address);
        return true;
    }
    bool data(const fbinary_head &h, uint64_t at, const uint8_t *bytes, size_t n) override {
        if (at + n > real) {
            // The byte cut off is the pad, which is always 0xFF.
            if (bytes[n - 1] != 0xFF) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "gives segment %" PRIu64 " at offset 0x%" PRIx64 " an odd length, but its last byte is 0x%02x, not the pad 0xff",
                              h.number, h.offset, bytes[n - 1]);
                failure = text;
                return false;
            }
            n = static_cast<size_t>(real - at);
        }
        ihex_writer_data(&writer, bytes, n);
        return !std::ferror(writer.stream);
    }
    bool end(const fbinary_head &) override { return true; }
};

bool same_file(const char *a, const char *b) {
    std::error_code ec;
    return std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

int to_ihex(int argc, char **argv) {
    unsigned record_size = 16;
    const char *log_path = nullptr;
    int i = 2;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return usage_error();
        if (std::strcmp(argv[i], "--record-size") == 0) {
            if (std::strcmp(argv[i + 1], "16") == 0)
                record_size = 16;
            else if (std::strcmp(argv[i + 1], "32") == 0)
                record_size = 32;
            else
                return usage_error();
        } else if (std::strcmp(argv[i], "--log") == 0) {
            log_path = argv[i + 1];
        } else {
            return usage_error();
        }
    }
    if (argc - i != 1 && argc - i != 2) return usage_error();
    const char *path = argv[i];
    const char *out_path = argc - i == 2 ? argv[i + 1] : nullptr;
    if (out_path != nullptr && (same_file(path, out_path) || (log_path != nullptr && same_file(log_path, out_path)))) {
        report(out_path, "is an input of this command");
        return 1;
    }

    FILE *stream = open_input(path);
    if (stream == nullptr) return 1;
    ToIhex convert;
    if (log_path != nullptr && (convert.log = open_input(log_path)) == nullptr) {
        std::fclose(stream);
        return 1;
    }
    FILE *out = stdout;
    if (out_path != nullptr && (out = std::fopen(out_path, "wb")) == nullptr) {
        report(out_path, std::string("cannot create: ") + std::strerror(errno));
        std::fclose(stream);
        if (convert.log != nullptr) std::fclose(convert.log);
        return 1;
    }
    ihex_writer_init(&convert.writer, out, record_size);
    fbinary_problem problem{};
    bool ok = fbinary_walk(stream, convert, &problem);
    if (ok && convert.log != nullptr) {
        segment_log_entry extra{};
        if (segment_log_next(convert.log, &extra)) {
            convert.failure = "names a segment " + std::to_string(extra.number) + " that the file does not hold";
            ok = false;
        }
    }
    if (ok) ihex_writer_finish(&convert.writer);
    if (convert.log != nullptr) std::fclose(convert.log);

    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    const bool closed = out == stdout || std::fclose(out) == 0;
    const int status = finish_walk(path, stream, ok, problem);
    if (!convert.failure.empty()) report(log_path, convert.failure);
    else if (!ok && problem.fault == FBINARY_FAULT_NONE) report(out_path ? out_path : "standard output", "write failed");
    if (ok && !(written && closed)) report(out_path ? out_path : "standard output", "write failed");
    const bool success = status == 0 && written && closed;
    // Nothing half-written stays behind under the name of a finished file;
    // only a regular file is removed, never a device such as /dev/full.
    std::error_code ec;
    if (!success && out_path != nullptr && std::filesystem::is_regular_file(out_path, ec)) std::remove(out_path);
    return success ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        std::fputs(description, stdout);
        return 0;
    }
    if (argc < 2) return usage_error();
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return list_or_check(argv[2], true);
    if (command == "check" && argc == 3) return list_or_check(argv[2], false);
    if (command == "to-ihex") return to_ihex(argc, argv);
    return usage_error();
}
