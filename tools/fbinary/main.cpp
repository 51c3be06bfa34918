// fbinary: lists, checks, compares, sums and converts back to Intel HEX any
// F-Binary file.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/command_line.h"
#include "common/windows_arguments.h"
#include "fbinary_reader.h"
#include "hex_image.h"
#include "hex_out.h"
#include "image.h"
#include "image_diff.h"
#include "image_sum.h"
#include "line_block.h"
#include "log_owner.h"
#include "number_text.h"
#include "segment_log.h"
#include "vantorel_tools_support.h"

#ifndef FBINARY_VERSION
#error "FBINARY_VERSION must be defined by the build"
#endif

namespace {

const char program[] = "fbinary";

const char usage[] =
    "Usage: fbinary list [--log LOG] FILE\n"
    "       fbinary check [--log LOG] FILE\n"
    "       fbinary to-ihex [--record-size 16|32] [--log LOG] FILE [OUT]\n"
    "       fbinary diff [--segments] A B\n"
    "       fbinary sum [--log LOG] FILE\n"
    "       fbinary -h | --help | --version\n";

const char description[] =
    "\n"
    "list    one line per segment: number, file offset, address, length as\n"
    "        stored (data and pad byte), last address; then the totals.\n"
    "check   exit status 0 when FILE is well formed, 1 with a message naming\n"
    "        the segment and its file offset when it is not. The file has no\n"
    "        trailer, so one cut at a segment boundary is well formed too; --log\n"
    "        checks it against its conversion's log (and so does list --log):\n"
    "        every segment at its offset and length, nothing after the last.\n"
    "        list of an Intel HEX file lists the segments the converter writes.\n"
    "to-ihex Intel HEX on standard output or in OUT: data records of 16 (or 32)\n"
    "        bytes, an 04 record wherever the upper 16 address bits change, an\n"
    "        end-of-file record. Each segment reads back as a segment of its own.\n"
    "        A record stores its length rounded up to even, so the last byte of\n"
    "        an even length may be data or the 0xFF pad byte: all Length bytes\n"
    "        are written, as erased flash holds 0xFF anyway. --log names the\n"
    "        converter's log of the file, whose [Segment] lines give the real\n"
    "        lengths; then no pad byte is written. OUT '-' is standard output.\n"
    "diff    compares the memory images of A and B by address, a later segment's\n"
    "        bytes replacing an earlier one's, pad bytes counted as data. One line\n"
    "        per range defined only in A, only in B, or in both with different\n"
    "        bytes: first and last address, byte count, and up to 8 bytes shown;\n"
    "        then a summary. Segment boundaries alone are no difference;\n"
    "        --segments also lists the segments (address, stored length) that\n"
    "        only one file has. Exit status 0 when the same, 1 when they differ\n"
    "        or the report cannot be written, 2 on a file that check refuses.\n"
    "        Against an Intel HEX file, an image's last byte of a segment that is\n"
    "        0xff is a pad, no difference, where the HEX file has that segment one\n"
    "        byte shorter or nothing at that address.\n"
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
    "        real lengths, as for to-ihex; an Intel HEX file gives them itself, and\n"
    "        sum of it prints what sum --log prints for the image it converts to.\n"
    "          $ fbinary sum --log log/vantorel.dll.log blink.fbin\n"
    "          segment  address     length      crc32\n"
    "                0  0x08000000  0x00000058  0xf6f0ece6\n"
    "                1  0x08010000  0x00000017  0x31f57f51\n"
    "                2  0x1ffff800  0x00000010  0x53ce8167\n"
    "          image: 0x7f bytes in address order, crc32 0xbe8c6d38\n"
    "--log   LOG is the log/vantorel.dll.log of the conversion that wrote FILE.\n"
    "        It is refused, exit status 1, when it lacks the closing \"Read\" and\n"
    "        \"Wrote\" lines (the conversion failed or was cut off), when its\n"
    "        \"Wrote\" line names another file (relative to the directory that\n"
    "        holds LOG's directory) or is cut at 255 characters, or when it is\n"
    "        older than FILE: a log left from an earlier conversion.\n"
    "HEX     list, diff and sum take an Intel HEX file (its first line starts\n"
    "        with ':') wherever they take an image, read as the converter reads\n"
    "        it; one that the converter refuses is named with the line and why:\n"
    "          fbinary: fw.hex:3: checksum mismatch\n"
    "        A HEX file takes no --log.\n"
    "-       FILE, A or B '-' is standard input: a pipe is read once (diff and\n"
    "        sum hold it in memory), a file from where it stands; OUT '-' is\n"
    "        standard output. --log takes a file only.\n"
    "Options may stand anywhere among the operands, as --opt value or\n"
    "--opt=value; -- ends them. Exit status 0 on success, 1 on a malformed\n"
    "file or an I/O error, 2 on wrong usage. On Windows, an argument with a\n"
    "character that the system's code page lacks is refused with exit status 2,\n"
    "never replaced by a similar one that names another file.\n";

// Goes to stderr, which keeps messages out of a listing or of HEX records written to standard
// output.
void report(const char *path, const std::string &what) {
    std::fprintf(stderr, "fbinary: %s: %s\n", path, what.c_str());
}

// "-" is standard input (or, as OUT, standard output), never a file of that
// name; "./-" is one.
bool is_standard(const char *path) {
    return std::strcmp(path, "-") == 0;
}

// The name that messages and reports give a file.
const char *name_of(const char *path) {
    return is_standard(path) ? "standard input" : path;
}

// Images are bytes, and so is to-ihex's output: the same as in a file.
void binary_mode(FILE *stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

FILE *open_input(const char *path) {
    if (is_standard(path)) {
        binary_mode(stdin);
        return stdin;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        report(path, "is a directory");
        return nullptr;
    }
    FILE *stream = std::fopen(path, "rb");
    if (stream == nullptr) report(path, std::string("cannot open: ") + std::strerror(errno));
    return stream;
}

void close_input(FILE *stream) {
    if (stream != nullptr && stream != stdin) std::fclose(stream);
}

// A HEX file gives the real lengths itself, and what it was converted into
// is not known to a log.
bool refuse_hex_with_log(const char *path, const char *log_path) {
    if (log_path == nullptr) return false;
    report(name_of(path),
           std::string("is an Intel HEX file, whose records give the real lengths: it takes no --log ") + log_path);
    return true;
}

// Opens a HEX file, whose first byte stream has been seen to start, as the
// converter opens its input: on Windows in text mode. Standard input stays
// in binary mode, which reads a text with CR LF line ends alike.
FILE *reopen_as_text(FILE *stream, const char *path) {
#ifdef _WIN32
    if (stream == stdin) return stream;
    std::fclose(stream);
    stream = std::fopen(path, "r");
    if (stream == nullptr) report(path, std::string("cannot open: ") + std::strerror(errno));
#else
    (void)path;
#endif
    return stream;
}

// Reports a fault of the file; a stopped walk is for the caller to explain.
void report_fault(const char *path, const fbinary_problem &problem) {
    if (problem.fault != FBINARY_FAULT_NONE && problem.fault != FBINARY_FAULT_STOPPED)
        report(path, fbinary_describe(problem));
}

// Flushes the report; false after saying that it could not be written.
bool report_written() {
    // The flush brings out errors that buffering still hides, and ferror catches an earlier failed
    // write, whose flag stays set even when the last flush succeeds.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) report("standard output", "write failed");
    return written;
}

// Whether path, when it exists, is a file that can be opened without
// waiting for a writer and read twice; false after saying why not.
bool regular_or_missing(const char *path, const char *why) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A missing path passes, and so does a directory, because open_input has a clearer message for
    // each. What is refused here is the rest, such as a pipe or a device.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        report(path, std::string("is not a regular file, and ") + why);
        return false;
    }
    return true;
}

// Opens the log of a finished conversion that wrote the file that image is
// open on; null after saying why it is not.
FILE *open_log(const char *log_path, FILE *image, const char *image_path) {
    if (!regular_or_missing(log_path, "a log is read twice")) return nullptr;
    FILE *log = open_input(log_path);
    if (log == nullptr) return nullptr;
    std::string wrote;
    std::string failure;
    // The order matters: segment_log_finished fills wrote, which log_owner_check then compares
    // with the open image. Whichever test fails first leaves its reason in failure, and the log is
    // closed here, so the caller owns it only on success.
    if (!segment_log_finished(log, &wrote, &failure) ||
        !log_owner_check(log_path, log, wrote, image, image_path, &failure)) {
        report(log_path, failure);
        std::fclose(log);
        return nullptr;
    }
    return log;
}

struct totals {
    uint64_t segments;
    uint64_t bytes;
    uint64_t data;      // with a log, the real lengths
    line_block *lines;  // for list
};

bool count_head(void *context, const fbinary_record *r) {
    auto *t = static_cast<totals *>(context);
    ++t->segments;
    t->bytes += r->head.length;
    t->data += r->data_length;
    if (t->lines == nullptr) return true;
    // A report that cannot be written is not worth reading on for.
    char *end = line_block_room(t->lines);
    if (end == nullptr) return false;
    // "%7" PRIu64 and "  0x%08" PRIx64 for each of the others
    end = number_text_decimal(end, r->number, 7);
    for (const uint64_t value : {r->offset, uint64_t{r->head.address}, uint64_t{r->head.length},
                                 uint64_t{r->head.address} + r->head.length - 1})
        end = number_text_hex(number_text_put(end, "  0x"), value, 8);
    *end++ = '\n';
    line_block_end(t->lines, end);
    return true;
}

// What a command's arguments give.
struct options {
    unsigned record_size = 16;
    // Points into argv, as the operands do, so nothing here is freed. Null means that --log was
    // not given, and the commands then go by the stored lengths.
    const char *log_path = nullptr;
    bool segments = false;
    const char *operands[2] = {};  // the second is null when not given
};

// The segments that the converter writes for a HEX file, as list shows
// those of the image it writes.
int list_hex(FILE *stream, const char *path) {
    image im{};
    const bool loaded = hex_image_load(&im, stream, false, name_of(path), 1);
    close_input(stream);
    if (!loaded) return 1;
    line_block lines{stdout, 0, {}};
    totals t{0, 0, 0, &lines};
    std::printf("segment  offset      address     length      last\n");
    fbinary_record r{};
    for (const image_segment &s : im.segments) {
        r.head = {FBINARY_HEADER_WORD, s.address, s.length};
        r.data_length = s.data_length;
        count_head(&t, &r);
        ++r.number;
        r.offset += FBINARY_HEAD_SIZE + s.length;
    }
    line_block_flush(&lines);
    std::printf("total: %" PRIu64 " segments, 0x%" PRIx64 " bytes of data and pad, file 0x%" PRIx64 " bytes\n",
                t.segments, t.bytes, r.offset);
    return report_written() ? 0 : 1;
}

int list_or_check(const options &o, bool list) {
    const char *path = name_of(o.operands[0]);
    FILE *stream = open_input(o.operands[0]);
    if (stream == nullptr) return 1;
    if (list && hex_image_is_hex(stream)) {
        if (refuse_hex_with_log(o.operands[0], o.log_path)) {
            close_input(stream);
            return 1;
        }
        stream = reopen_as_text(stream, o.operands[0]);
        return stream == nullptr ? 1 : list_hex(stream, o.operands[0]);
    }
    FILE *log = o.log_path != nullptr ? open_log(o.log_path, stream, path) : nullptr;
    if (o.log_path != nullptr && log == nullptr) {
        close_input(stream);
        return 1;
    }
    line_block lines{stdout, 0, {}};
    totals t{0, 0, 0, list ? &lines : nullptr};
    if (list) std::printf("segment  offset      address     length      last\n");
    const fbinary_calls calls{count_head, nullptr};
    fbinary_problem problem{};
    std::string failure;
    const bool ok = segment_log_walk(stream, log, &calls, &t, &problem, &failure) == FBINARY_FAULT_NONE;
    line_block_flush(&lines);
    close_input(stream);
    if (log != nullptr) std::fclose(log);
    const uint64_t file_size = FBINARY_HEAD_SIZE * t.segments + t.bytes;
    if (list && ok)
        std::printf("total: %" PRIu64 " segments, 0x%" PRIx64 " bytes of data and pad, file 0x%" PRIx64 " bytes\n",
                    t.segments, t.bytes, file_size);
    if (!list && ok)
        std::printf("%s: well formed: %" PRIu64 " segments, 0x%" PRIx64 " bytes\n", path, t.segments, file_size);
    if (ok && log != nullptr)
        std::printf("%s: whole, as %s shows it: every segment at its offset and length, 0x%" PRIx64 " bytes of data\n",
                    path, o.log_path, t.data);
    if (!list && ok && log == nullptr)
        std::printf(
            "%s: but with no trailer, a file cut at a segment boundary is well formed too; "
            "check --log LOG tells whether it is whole\n",
            path);
    report_fault(path, problem);
    if (!failure.empty()) report(path, failure);
    return report_written() && ok ? 0 : 1;
}

// Never stops the walk itself: a failed write leaves the stream's error flag set, and convert_data
// or the closing of the output sees it later.
bool convert_head(void *context, const fbinary_record *r) {
    hex_out_segment(static_cast<hex_out *>(context), r->head.address);
    return true;
}

// Gets a segment's bytes in parts and passes them on to the writer that convert_head has set to
// the segment's address. Returning false after a failed write ends the walk, which write_hex turns
// into CUT.
bool convert_data(void *context, const fbinary_record *, uint64_t, const uint8_t *bytes, size_t n) {
    auto *writer = static_cast<hex_out *>(context);
    hex_out_data(writer, bytes, n);
    return !std::ferror(writer->stream);
}

// Tells finish_output both whether the output is complete and whether the user has already been
// given a reason.
enum conversion {
    CONVERTED,
    REFUSED,  // the file or the log is at fault, and reported
    CUT,      // a write failed
};

// Writes the records of every segment; with a log, only the real lengths.
conversion write_hex(FILE *in, FILE *log, const options &o, FILE *out) {
    hex_out writer{};
    hex_out_init(&writer, out, o.record_size);
    const fbinary_calls calls{convert_head, convert_data};
    fbinary_problem problem{};
    std::string failure;
    if (segment_log_walk(in, log, &calls, &writer, &problem, &failure) != FBINARY_FAULT_NONE) {
        if (problem.fault == FBINARY_FAULT_STOPPED && failure.empty()) return CUT;
        report_fault(name_of(o.operands[0]), problem);
        if (!failure.empty()) report(name_of(o.operands[0]), failure);
        return REFUSED;
    }
    hex_out_finish(&writer);
    return CONVERTED;
}

// OUT is replaced whole when every record is written, or not at all: a
// failure leaves it as it was, absent or not.
bool open_output(replacement *out, const char *path) {
    if (replacement_open(out, path, "wb")) {
        replacement_empty(out);
        return true;
    }
    report(path, std::string("cannot create: ") + std::strerror(errno));
    return false;
}

int finish_output(replacement *out, const char *path, conversion done) {
    if (done != CONVERTED) {
        replacement_discard(out);
        if (done == CUT) report(path, "write failed");
        return 1;
    }
    switch (replacement_commit(out)) {
    case REPLACEMENT_DONE:
        return 0;
    case REPLACEMENT_WRITE_FAILED:
        report(path, "write failed");
        return 1;
    case REPLACEMENT_RENAME_FAILED:
        report(path, "cannot be replaced");
        return 1;
    }
    return 1;
}

// Compares the files themselves and not the names, so another spelling, a link or a relative path
// is recognised too. An output that does not exist yet matches nothing.
bool same_file(const char *a, const char *b) {
    std::error_code ec;
    return std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

// Whether OUT, or standard output for none or "-", is a file that this
// to-ihex reads; true after saying so.
bool output_is_input(const options &o, FILE *in) {
    const char *out_path = o.operands[1];
    const bool to_standard = out_path == nullptr || is_standard(out_path);
    bool reads = false;
    if (to_standard) {
        // Written as it is read, the image would grow into its own records.
        reads = platform_same_file(stdout, in);
        // By its path: opening a FIFO would wait for a writer.
        if (!reads && o.log_path != nullptr) reads = platform_names_file(o.log_path, stdout);
    } else {
        reads = (in == stdin ? platform_names_file(out_path, stdin) : same_file(o.operands[0], out_path)) ||
                (o.log_path != nullptr && same_file(o.log_path, out_path));
    }
    if (reads) report(to_standard ? "standard output" : out_path, "is an input of this command");
    return reads;
}

int to_ihex(const options &o) {
    const char *path = name_of(o.operands[0]);
    const char *out_path = o.operands[1];
    if (out_path != nullptr && is_standard(out_path)) out_path = nullptr;
    FILE *in = open_input(o.operands[0]);
    if (in == nullptr) return 1;
    if (output_is_input(o, in)) {
        close_input(in);
        return 1;
    }
    FILE *log = o.log_path != nullptr ? open_log(o.log_path, in, path) : nullptr;
    int status = 1;
    if (o.log_path == nullptr || log != nullptr) {
        if (out_path == nullptr) {
            binary_mode(stdout);
            const conversion done = write_hex(in, log, o, stdout);
            const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
            if (done == CUT || (done == CONVERTED && !written)) report("standard output", "write failed");
            status = done == CONVERTED && written ? 0 : 1;
        } else {
            replacement out{};
            if (open_output(&out, out_path)) status = finish_output(&out, out_path, write_hex(in, log, o, out.stream));
        }
    }
    close_input(in);
    if (log != nullptr) std::fclose(log);
    return status;
}

int list(const options &o) {
    return list_or_check(o, true);
}
int check(const options &o) {
    return list_or_check(o, false);
}

// Opens and loads path: an image, read twice from a file (standard input
// too when it is one), once from a pipe into memory, or a HEX file, read as
// the converter reads it. False after reporting why not; a HEX file that the
// converter refuses ends the process with refused when the conversion runs
// out of memory.
bool load(image *im, const char *operand, const char *log_path, int refused) {
    const bool standard = is_standard(operand);
    const char *path = name_of(operand);
    im->path = path;
    // Before opening: opening a pipe would wait for its writer.
    if (!standard && !regular_or_missing(path, "diff and sum read their files twice")) return false;
    FILE *stream = open_input(operand);
    if (stream == nullptr) return false;
    if (hex_image_is_hex(stream)) {
        if (refuse_hex_with_log(operand, log_path)) {
            close_input(stream);
            return false;
        }
        stream = reopen_as_text(stream, operand);
        if (stream == nullptr) return false;
        const bool loaded = hex_image_load(im, stream, true, path, refused);
        close_input(stream);
        return loaded;
    }
    FILE *log = log_path != nullptr ? open_log(log_path, stream, path) : nullptr;
    if (log_path != nullptr && log == nullptr) {
        close_input(stream);
        return false;
    }
    fbinary_problem problem{};
    std::string failure;
    fbinary_fault fault;
    if (standard && !image_rereadable(stream, &im->start)) {
        fault = image_load_once(im, stream, log, &problem, &failure);
        if (log != nullptr) std::fclose(log);
    } else {
        im->stream = stream;
        fault = image_load(im, log, &problem, &failure);
    }
    report_fault(path, problem);
    if (!failure.empty()) report(path, failure);
    return fault == FBINARY_FAULT_NONE;
}

void close_image(image *im) {
    close_input(im->stream);
    if (im->log != nullptr) std::fclose(im->log);
}

int diff(const options &o) {
    if (is_standard(o.operands[0]) && is_standard(o.operands[1]))
        return command_line_usage_error(program, "standard input ('-') can be A or B, not both");
    image a{};
    image b{};
    int status = 2;
    if (load(&a, o.operands[0], nullptr, 2) && load(&b, o.operands[1], nullptr, 2)) {
        // Against a HEX file, which has no pad bytes, the image's are none of its data.
        bool read = true;
        if (a.hex != b.hex) read = image_drop_pads(a.hex ? &b : &a, a.hex ? a : b);
        image *unreadable = a.hex ? &b : &a;
        const diff_result result = read ? image_diff(&a, &b, o.segments, stdout, &unreadable) : DIFF_UNREADABLE;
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
    if (load(&im, o.operands[0], o.log_path, 1)) {
        const sum_result result = image_sum(&im, stdout);
        if (result == SUM_UNREADABLE) report(im.path, "read error");
        if (report_written() && result == SUM_DONE) status = 0;
    }
    close_image(&im);
    return status;
}

// One row of the command table: main finds it by name, parse takes its limits and accepted options
// from it, and run receives the filled options and returns the exit status.
struct command {
    const char *name;
    int (*run)(const options &);
    int least, most;  // operands
    bool takes_record_size, takes_log, takes_segments;
};

// One command a row.
// clang-format off
const command commands[] = {
    {"list", list, 1, 1, false, true, false},
    {"check", check, 1, 1, false, true, false},
    {"to-ihex", to_ihex, 1, 2, true, true, false},
    {"diff", diff, 2, 2, false, false, true},
    {"sum", sum, 1, 1, false, true, false},
};
// clang-format on

enum { segments_option = 1, log_option, record_size_option };

int help();

// The command's options, anywhere before "--", as "--opt value" or
// "--opt=value", and its operands. Returns -1 when o is filled, else the exit
// status of the help or of the usage mistake.
int parse(const command &c, int argc, char **argv, options *o) {
    const option all[] = {{"segments", no_argument, nullptr, segments_option},
                          {"log", required_argument, nullptr, log_option},
                          {"record-size", required_argument, nullptr, record_size_option},
                          {"help", no_argument, nullptr, 'h'}};
    const bool taken[] = {c.takes_segments, c.takes_log, c.takes_record_size, true};
    option own[std::size(all) + 1] = {};
    size_t n = 0;
    for (size_t k = 0; k < std::size(all); ++k)
        if (taken[k]) own[n++] = all[k];
    opterr = 0;
    // The command is the first argument: its options are parsed after it.
    for (int got; (got = getopt_long(argc - 1, argv + 1, ":h", own, nullptr)) != -1;) {
        switch (got) {
        case 'h':
            return help();
        case segments_option:
            o->segments = true;
            break;
        case log_option:
            // The log is read twice and checked against the file by identity.
            if (is_standard(optarg))
                return command_line_usage_error(program, "--log takes a file, not standard input ('-')");
            o->log_path = optarg;
            break;
        case record_size_option:
            if (std::strcmp(optarg, "16") != 0 && std::strcmp(optarg, "32") != 0)
                return command_line_usage_error(program, "invalid record size '%s': 16 or 32", optarg);
            o->record_size = optarg[0] == '1' ? 16 : 32;
            break;
        default:
            return command_line_bad_option(program, argv + 1, got, own);
        }
    }
    const int first = optind + 1;
    const int count = argc - first;
    if (count < c.least)
        return command_line_usage_error(program, count == 0 ? "missing file operand" : "missing second file operand");
    if (count > c.most) return command_line_usage_error(program, "extra operand '%s'", argv[first + c.most]);
    for (int k = 0; k < count; ++k) o->operands[k] = argv[first + k];
    return -1;
}

int help() {
    std::fputs(usage, stdout);
    std::fputs(description, stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Comes before any use of argv, since it may change both argc and argv.
    if (!windows_arguments(&argc, &argv, "fbinary: argument")) return 2;
    if (argc < 2) return command_line_usage_error(program, "missing command");
    const std::string first = argv[1];
    // Covers help only in place of a command; after a command, parse handles it.
    if (first == "-h" || first == "--help") return help();
    if (first == "--version") {
        if (argc > 2) return command_line_usage_error(program, "extra operand '%s'", argv[2]);
        command_line_version(program, FBINARY_VERSION);
        return 0;
    }
    for (const command &c : commands) {
        if (first != c.name) continue;
        options o;
        const int status = parse(c, argc, argv, &o);
        // A negative status means that o is filled and the command can run; otherwise parse has
        // already dealt with help or a mistake, and its status is the exit status.
        return status < 0 ? c.run(o) : status;
    }
    return command_line_usage_error(program, "unknown command '%s'", argv[1]);
}
