// fbinary: lists, checks, compares, sums and converts back to Intel HEX any
// F-Binary file.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fbinary_reader.h"
#include "fbinary/fbinary_format.h"
#include "ihex_writer.h"
#include "image.h"
#include "image_diff.h"
#include "image_sum.h"
#include "output_file.h"
#include "segment_log.h"
#include "windows_arguments.h"

#ifndef FBINARY_VERSION
#error "FBINARY_VERSION must be defined by the build"
#endif

namespace {

const char usage[] =
    "Usage: fbinary list FILE\n"
    "       fbinary check FILE\n"
    "       fbinary to-ihex [--record-size 16|32] [--log LOG] FILE [OUT]\n"
    "       fbinary diff [--segments] A B\n"
    "       fbinary sum [--log LOG] FILE\n"
    "       fbinary -h | --help | --version\n";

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
    "diff    compares the memory images of A and B by address, a later segment's\n"
    "        bytes replacing an earlier one's, pad bytes counted as data. One line\n"
    "        per range defined only in A, only in B, or in both with different\n"
    "        bytes: first and last address, byte count, and up to 8 bytes shown;\n"
    "        then a summary. Segment boundaries alone are no difference;\n"
    "        --segments also lists the segments (address, stored length) that\n"
    "        only one file has. Exit status 0 when the same, 1 when they differ\n"
    "        or the report cannot be written, 2 on a file that check refuses.\n"
    "          $ fbinary diff blink.fbin blink2.fbin\n"
    "          different  0x08000014  0x08000015  0x2 bytes: A 41 f0, B 21 68\n"
    "          different  0x08010017  0x08010017  0x1 bytes: A ff, B 10\n"
    "          only in B  0x08010018  0x0801001b  0x4 bytes: 11 12 13 14\n"
    "          only in A  0x1ffff800  0x1ffff80f  0x10 bytes\n"
    "          images differ: 0x10 bytes only in A, 0x4 only in B, 0x3 different, 0x6d the same\n"
    "sum     the CRC-32 (IEEE, as zlib: 0xcbf43926 for \"123456789\") of each\n"
    "        segment's data bytes, pad bytes counted as data, then of the whole\n"
    "        image: the bytes of every address in ascending order, gaps skipped,\n"
    "        a later segment's bytes replacing an earlier one's. --log takes the\n"
    "        real lengths, as for to-ihex.\n"
    "          $ fbinary sum --log log/vantorel.dll.log blink.fbin\n"
    "          segment  address     length      crc32\n"
    "                0  0x08000000  0x00000058  0xf6f0ece6\n"
    "                1  0x08010000  0x00000017  0x31f57f51\n"
    "                2  0x1ffff800  0x00000010  0x53ce8167\n"
    "          image: 0x7f bytes in address order, crc32 0xbe8c6d38\n"
    "Options come before the operands; -- ends them. Exit status 0 on success, 1\n"
    "on a malformed file or an I/O error, 2 on wrong usage. On Windows, an\n"
    "argument with a character that the system's code page lacks is refused with\n"
    "exit status 2, never replaced by a similar one that names another file.\n";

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

// Flushes the report; false after saying that it could not be written.
bool report_written() {
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) report("standard output", "write failed");
    return written;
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
    return report_written() && ok ? 0 : 1;
}

// What a command's arguments give.
struct options {
    unsigned record_size = 16;
    const char *log_path = nullptr;
    bool segments = false;
    const char *operands[2] = {};  // the second is null when not given
};

bool convert_head(void *context, const fbinary_head *h) {
    ihex_writer_segment(static_cast<ihex_writer *>(context), h->address);
    return true;
}

bool convert_data(void *context, const fbinary_head *, uint64_t, const uint8_t *bytes, size_t n) {
    auto *writer = static_cast<ihex_writer *>(context);
    ihex_writer_data(writer, bytes, n);
    return !std::ferror(writer->stream);
}

enum conversion {
    CONVERTED,
    REFUSED,  // the file or the log is at fault, and reported
    CUT,      // a write failed
};

// Writes the records of every segment; with a log, only the real lengths.
conversion write_hex(FILE *in, FILE *log, const options &o, FILE *out) {
    ihex_writer writer{};
    ihex_writer_init(&writer, out, o.record_size);
    const fbinary_calls calls{convert_head, convert_data};
    fbinary_problem problem{};
    std::string failure;
    if (segment_log_walk(in, log, &calls, &writer, &problem, &failure) != FBINARY_FAULT_NONE) {
        if (problem.fault == FBINARY_FAULT_STOPPED && failure.empty()) return CUT;
        report_fault(o.operands[0], problem);
        if (!failure.empty()) report(o.log_path, failure);
        return REFUSED;
    }
    ihex_writer_finish(&writer);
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

int to_ihex(const options &o) {
    const char *path = o.operands[0];
    const char *out_path = o.operands[1];
    if (out_path != nullptr && (same_file(path, out_path) || (o.log_path != nullptr && same_file(o.log_path, out_path)))) {
        report(out_path, "is an input of this command");
        return 1;
    }
    FILE *in = open_input(path);
    if (in == nullptr) return 1;
    FILE *log = o.log_path != nullptr ? open_input(o.log_path) : nullptr;
    int status = 1;
    output_file out{};
    if ((o.log_path == nullptr || log != nullptr) && open_output(&out, out_path))
        status = finish_output(&out, write_hex(in, log, o, out.stream));
    std::fclose(in);
    if (log != nullptr) std::fclose(log);
    return status;
}

int list(const options &o) { return list_or_check(o.operands[0], true); }
int check(const options &o) { return list_or_check(o.operands[0], false); }

// Opens and loads path; false after reporting why not.
bool load(image *im, const char *path, const char *log_path) {
    im->path = path;
    // Before opening: opening a pipe would wait for its writer.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        report(path, "is not a regular file, and diff and sum read their files twice");
        return false;
    }
    im->stream = open_input(path);
    if (im->stream == nullptr) return false;
    FILE *log = log_path != nullptr ? open_input(log_path) : nullptr;
    if (log_path != nullptr && log == nullptr) return false;
    fbinary_problem problem{};
    std::string failure;
    const bool loaded = image_load(im, log, &problem, &failure) == FBINARY_FAULT_NONE;
    if (log != nullptr) std::fclose(log);
    report_fault(path, problem);
    if (!failure.empty()) report(log_path, failure);
    return loaded;
}

void close_image(image *im) {
    if (im->stream != nullptr) std::fclose(im->stream);
}

int diff(const options &o) {
    image a{};
    image b{};
    int status = 2;
    if (load(&a, o.operands[0], nullptr) && load(&b, o.operands[1], nullptr)) {
        image *unreadable = nullptr;
        const diff_result result = image_diff(&a, &b, o.segments, stdout, &unreadable);
        if (result == DIFF_UNREADABLE) report(unreadable->path, "read error");
        if (!report_written()) status = 1;
        else if (result == DIFF_SAME) status = 0;
        else if (result == DIFF_DIFFERENT) status = 1;
    }
    close_image(&a);
    close_image(&b);
    return status;
}

int sum(const options &o) {
    image im{};
    int status = 1;
    if (load(&im, o.operands[0], o.log_path)) {
        const sum_result result = image_sum(&im, stdout);
        if (result == SUM_UNREADABLE) report(im.path, "read error");
        if (report_written() && result == SUM_DONE) status = 0;
    }
    close_image(&im);
    return status;
}

struct command {
    const char *name;
    int (*run)(const options &);
    int least, most;  // operands
    bool takes_record_size, takes_log, takes_segments;
};

const command commands[] = {
    {"list", list, 1, 1, false, false, false},
    {"check", check, 1, 1, false, false, false},
    {"to-ihex", to_ihex, 1, 2, true, true, false},
    {"diff", diff, 2, 2, false, false, true},
    {"sum", sum, 1, 1, false, true, false},
};

enum parsed { PARSED, HELP, WRONG };

// Options come first, each with its value as the next argument; "--" ends
// them, and any other argument that begins with '-', but "-" alone, is one.
parsed parse(const command &c, int argc, char **argv, options *o) {
    int i = 2;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "-h" || arg == "--help") return HELP;
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (c.takes_segments && arg == "--segments") {
            o->segments = true;
        } else if (c.takes_log && arg == "--log" && value != nullptr) {
            o->log_path = value;
            ++i;
        } else if (c.takes_record_size && arg == "--record-size" && value != nullptr &&
                   (std::strcmp(value, "16") == 0 || std::strcmp(value, "32") == 0)) {
            o->record_size = value[0] == '1' ? 16 : 32;
            ++i;
        } else {
            return WRONG;
        }
    }
    const int count = argc - i;
    if (count < c.least || count > c.most) return WRONG;
    for (int k = 0; k < count; ++k) o->operands[k] = argv[i + k];
    return PARSED;
}

int help() {
    std::fputs(usage, stdout);
    std::fputs(description, stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (!windows_arguments(&argc, &argv, "fbinary: argument")) return 2;
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) return help();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("fbinary %s\n", FBINARY_VERSION);
        return 0;
    }
    for (const command &c : commands) {
        if (argc < 2 || std::strcmp(argv[1], c.name) != 0) continue;
        options o;
        switch (parse(c, argc, argv, &o)) {
        case PARSED:
            return c.run(o);
        case HELP:
            return help();
        case WRONG:
            return usage_error();
        }
    }
    return usage_error();
}
