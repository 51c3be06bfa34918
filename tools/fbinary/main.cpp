// fbinary: lists, checks and converts back to Intel HEX any F-Binary file.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fbinary_reader.h"
#include "fbinary/fbinary_format.h"
#include "ihex_writer.h"
#include "output_file.h"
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

// Reports a fault of the file; a stopped walk is for the caller to explain.
void report_fault(const char *path, const fbinary_problem &problem) {
    if (problem.fault != FBINARY_FAULT_NONE && problem.fault != FBINARY_FAULT_STOPPED)
        report(path, fbinary_describe(problem));
}

struct totals {
    uint64_t segments;
    uint64_t bytes;
    bool print;
};

bool count_head(void *context, const fbinary_head *h) {
    auto *t = static_cast<totals *>(context);
    ++t->segments;
    t->bytes += h->length;
    if (t->print)
        std::printf("%7" PRIu64 "  0x%08" PRIx64 "  0x%08" PRIx32 "  0x%08" PRIx32 "  0x%08" PRIx64 "\n", h->number,
                    h->offset, h->address, h->length, uint64_t{h->address} + h->length - 1);
    return !std::ferror(stdout);  // a report that cannot be written is not worth reading on for
}

int list_or_check(const char *path, bool list) {
    FILE *stream = open_input(path);
    if (stream == nullptr) return 1;
    totals t{0, 0, list};
    if (list) std::printf("segment  offset      address     length      last\n");
    const fbinary_calls calls{count_head, nullptr};
    fbinary_problem problem{};
    const bool ok = fbinary_walk(stream, &calls, &t, &problem) == FBINARY_FAULT_NONE;
    std::fclose(stream);
    const uint64_t file_size = FBINARY_HEAD_SIZE * t.segments + t.bytes;
    if (list && ok)
        std::printf("total: %" PRIu64 " segments, 0x%" PRIx64 " bytes of data and pad, file 0x%" PRIx64 " bytes\n",
                    t.segments, t.bytes, file_size);
    if (!list && ok)
        std::printf("%s: well formed: %" PRIu64 " segments, 0x%" PRIx64 " bytes\n", path, t.segments, file_size);
    report_fault(path, problem);
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) report("standard output", "write failed");
    return ok && written ? 0 : 1;
}

struct to_ihex_args {
    unsigned record_size = 16;
    const char *log_path = nullptr;
    const char *path = nullptr;
    const char *out_path = nullptr;  // null for standard output
};

bool parse_to_ihex(int argc, char **argv, to_ihex_args *a) {
    int i = 2;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return false;
        if (std::strcmp(argv[i], "--record-size") == 0) {
            if (std::strcmp(argv[i + 1], "16") == 0)
                a->record_size = 16;
            else if (std::strcmp(argv[i + 1], "32") == 0)
                a->record_size = 32;
            else
                return false;
        } else if (std::strcmp(argv[i], "--log") == 0) {
            a->log_path = argv[i + 1];
        } else {
            return false;
        }
    }
    if (argc - i != 1 && argc - i != 2) return false;
    a->path = argv[i];
    a->out_path = argc - i == 2 ? argv[i + 1] : nullptr;
    return true;
}

// Writes the records of every segment; with a log, only the real lengths.
struct hex_conversion {
    ihex_writer writer;
    FILE *log;
    uint64_t real;        // bytes of the current record to write
    std::string failure;  // why the log stopped the walk
};

bool convert_head(void *context, const fbinary_head *h) {
    auto *c = static_cast<hex_conversion *>(context);
    c->real = h->length;
    if (c->log != nullptr) {
        segment_log_entry e{};
        char text[200];
        if (!segment_log_next(c->log, &e)) {
            std::snprintf(text, sizeof text, "has no line for segment %" PRIu64 " at offset 0x%" PRIx64, h->number,
                          h->offset);
            c->failure = text;
            return false;
        }
        if (e.number != h->number || e.address != h->address || (e.length + (e.length & 1)) != h->length) {
            std::snprintf(text, sizeof text,
                          "line for segment %" PRIu64 " (0x%" PRIx32 ", 0x%" PRIx32 ") does not match segment %" PRIu64
                          " at offset 0x%" PRIx64 " (0x%" PRIx32 ", 0x%" PRIx32 ")",
                          e.number, e.address, e.length, h->number, h->offset, h->address, h->length);
            c->failure = text;
            return false;
        }
        c->real = e.length;
    }
    ihex_writer_segment(&c->writer, h->address);
    return true;
}

bool convert_data(void *context, const fbinary_head *h, uint64_t at, const uint8_t *bytes, size_t n) {
    auto *c = static_cast<hex_conversion *>(context);
    if (at + n > c->real) {
        // The byte cut off is the pad, which is always 0xFF.
        if (bytes[n - 1] != FBINARY_PAD_BYTE) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "gives segment %" PRIu64 " at offset 0x%" PRIx64
                          " an odd length, but its last byte is 0x%02x, not the pad 0xff",
                          h->number, h->offset, bytes[n - 1]);
            c->failure = text;
            return false;
        }
        n = static_cast<size_t>(c->real - at);
    }
    ihex_writer_data(&c->writer, bytes, n);
    return !std::ferror(c->writer.stream);
}

enum conversion {
    CONVERTED,
    REFUSED,  // the file or the log is at fault, and reported
    CUT,      // a write failed
};

conversion write_hex(FILE *in, FILE *log, const to_ihex_args &a, FILE *out) {
    hex_conversion c{};
    c.log = log;
    ihex_writer_init(&c.writer, out, a.record_size);
    const fbinary_calls calls{convert_head, convert_data};
    fbinary_problem problem{};
    if (fbinary_walk(in, &calls, &c, &problem) != FBINARY_FAULT_NONE) {
        if (problem.fault == FBINARY_FAULT_STOPPED && c.failure.empty()) return CUT;
        report_fault(a.path, problem);
        if (!c.failure.empty()) report(a.log_path, c.failure);
        return REFUSED;
    }
    segment_log_entry extra{};
    if (log != nullptr && segment_log_next(log, &extra)) {
        report(a.log_path, "names a segment " + std::to_string(extra.number) + " that the file does not hold");
        return REFUSED;
    }
    ihex_writer_finish(&c.writer);
    return CONVERTED;
}

bool open_output(output_file *out, const char *path) {
    switch (output_open(out, path)) {
    case OUTPUT_OPENED:
        return true;
    case OUTPUT_SYMLINK:
        report(path, "is a symbolic link; not written through");
        return false;
    case OUTPUT_FAILED:
        report(path, std::string("cannot create: ") + std::strerror(errno));
        return false;
    }
    return false;
}

// Closes OUT and gives the exit status. Nothing half-written stays behind
// under the name of a finished file, unless the file was there before.
int finish_output(output_file *out, conversion done) {
    const bool written = output_close(out);
    const char *name = out->path != nullptr ? out->path : "standard output";
    if (!written && done != REFUSED) report(name, "write failed");
    if (done == CONVERTED && written) return 0;
    if (!output_discard(out)) report(name, "is incomplete; it existed before, so it is not removed");
    return 1;
}

bool same_file(const char *a, const char *b) {
    std::error_code ec;
    return std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

int to_ihex(int argc, char **argv) {
    to_ihex_args a;
    if (!parse_to_ihex(argc, argv, &a)) return usage_error();
    if (a.out_path != nullptr &&
        (same_file(a.path, a.out_path) || (a.log_path != nullptr && same_file(a.log_path, a.out_path)))) {
        report(a.out_path, "is an input of this command");
        return 1;
    }
    FILE *in = open_input(a.path);
    if (in == nullptr) return 1;
    FILE *log = a.log_path != nullptr ? open_input(a.log_path) : nullptr;
    int status = 1;
    output_file out{};
    if ((a.log_path == nullptr || log != nullptr) && open_output(&out, a.out_path))
        status = finish_output(&out, write_hex(in, log, a, out.stream));
    std::fclose(in);
    if (log != nullptr) std::fclose(log);
    return status;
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
