// End to end through the kestrin program: standard output, standard error,
// exit status, the log file and the output bytes, for success and failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "platform/platform.h"
#include "result_codes.h"
#include "support/expected.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

// The program under test: this build's kestrin, or the one that
// KESTRIN_PROGRAM names, run through KESTRIN_EMULATOR when that is set (the
// Windows build runs under wine). KESTRIN_PLATFORM=windows expects the
// Windows C runtime's text mode: "\n" printed or logged arrives as "\r\n".
std::string environment(const char *name, const char *otherwise) {
    // An empty value counts as unset, so a variable exported as "" still selects the fallback.
    // getenv returns a pointer into the environment, and the null check has to come before the
    // dereference.
    const char *value = std::getenv(name);
    // The pointer and the fallback are both copied into the returned string, so nothing refers to
    // the environment afterwards.
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// Initialised while the program starts, before a test runs, and in the order written here.
// KESTRIN_PATH is a macro that has to be defined when the test is compiled.
const std::string program = environment("KESTRIN_PROGRAM", KESTRIN_PATH);
// Empty means that the program is started directly. Several tests below also read it as the sign
// that - and Unix-only setups cannot be used, and skip themselves when it is set.
const std::string emulator = environment("KESTRIN_EMULATOR", "");
// Selects expectations only: line ends, the log's path and which rows run. Setting it does not
// choose the emulator, so a Windows build needs KESTRIN_EMULATOR as well when it runs under wine.
const bool windows = environment("KESTRIN_PLATFORM", "") == "windows";

// Runs the program in cwd, where relative paths and the log's path are resolved. The arguments are
// taken by value because the emulated run changes them.
ProcessResult run_kestrin(std::vector<std::string> args, const fs::path &cwd, const ProcessLimits &limits = {}) {
    if (emulator.empty()) return run_process(program, args, cwd, limits);
    // The emulator is the process that is started, so the program becomes its first argument and
    // the test's own arguments follow: {"in.hex", "out.fbin"} turns into {program, "in.hex",
    // "out.fbin"}.
    args.insert(args.begin(), program);
    return run_emulated(emulator, args, cwd, limits);
}

// Text as the platform stores it.
std::string text(const std::string &lines) {
    // With Unix line ends the expectation is the stored text already. Rows that expect F-Binary
    // bytes on standard output depend on this, because a data byte of 0x0A must not gain a CR.
    if (!windows) return lines;
    // Built character by character: "a\nb\n" becomes "a\r\nb\r\n". A "\n" that already follows a
    // "\r" would get a second one, so expectations are written with "\n" alone.
    std::string stored;
    for (char c : lines) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

// Data records of `size` bytes from address 0, then an end-of-file record.
std::string image(size_t size) {
    // The data is contiguous, so a conversion makes one segment of it. image(511) gives 32 data
    // records, the last one with 15 bytes, and then the end record. image(0) is the end record
    // alone.
    std::vector<std::string> records;
    // The last record takes what is left, min(16, size - at) bytes. The loop condition keeps size
    // - at above zero, so the unsigned subtraction cannot wrap.
    for (size_t at = 0; at < size; at += 16)
        records.push_back(ihex_record(static_cast<unsigned>(at), 0, counting(std::min<size_t>(16, size - at), 0x41)));
    // The end record is given the address just past the data. That is why image_out expects a jump
    // of 0, where an end record at address 0 would show a jump back.
    records.push_back(ihex_record(static_cast<unsigned>(size), 1, {}));
    return lines(records);
}

// What converting image(size) prints.
std::string image_out(size_t size) {
    const size_t eof_line = (size + 15) / 16 + 1;
    char text[256];
    // The EOF line comes first here and last in example_out. With a jump of 0 the end record does
    // not close the segment by its address, so the segment is reported done only after the end of
    // file has been seen. Adding 512 before the division rounds to the nearest kB: 511 bytes give
    // 0, 512 give 1, 1535 give 1 and 1536 give 2.
    std::snprintf(text, sizeof text,
                  "EOF (type == 1) @ line %5zu\n"
                  "segment done @ line %5zu: type=1 addr=0x%zx size=0x%zx (%zu kB) jump by 0\n",
                  eof_line, eof_line, size, size, (size + 512) / 1024);
    // The local buffer hides the function text() inside this function. The result has plain "\n"
    // line ends, and the caller applies text() when it compares.
    return text;
}

// Kept apart from image_out because this line is printed only when the conversion succeeds. The
// rows that fail while a segment is being written expect image_out alone.
std::string image_summary(size_t size) {
    return "Read " + std::to_string((size + 15) / 16 + 1) + " lines, " + std::to_string(size) + " bytes (" +
           std::to_string((size + 512) / 1024) + " kB)\n";
}

// Two records that adjoin, 0x0 to 0x1F, and three bytes at 0x100: 35 bytes in two segments. The
// second has an odd length, so the example also covers the padding byte of the F-Binary form.
const std::string example = lines({ihex_record(0x0000, 0, counting(16)), ihex_record(0x0010, 0, counting(16, 16)),
                                   ihex_record(0x0100, 0, counting(3, 0x80)), ":00000001FF"});
// addr is the address of the record that closed the segment, not the segment's own, and the jump
// is that address less the running one, modulo 2^32. The record at 0x100 follows data that ended
// at 0x20, so the jump is 0xe0. The end record at 0 follows data that ended at 0x103, so it is 0 -
// 0x103 = 0xfffffefd.
const std::string example_out =
    "segment done @ line     3: type=0 addr=0x100 size=0x20 (0 kB) jump by e0\n"
    "segment done @ line     4: type=1 addr=0x0 size=0x3 (0 kB) jump by fffffefd\n"
    "EOF (type == 1) @ line     4\n"
    "Read 4 lines, 35 bytes (0 kB)\n";
// The log gives each segment's own address, its unpadded size and its offset in the output. The
// second offset is 0x2c = 44, the 12 header bytes and 32 data bytes of the first segment.
const std::string example_segments =
    "[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n"
    "[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2c\n";
// The bytes that converting example must give. Each segment is a header of three little-endian
// 32-bit words (1, the address, the stored length) and then the data, 60 bytes in all for this
// input.
std::string example_fbinary() {
    // The length is passed explicitly because the literal contains NUL bytes. Without the 12 the
    // string would end after its first byte.
    std::string f = std::string("\1\0\0\0\0\0\0\0\x20\0\0\0", 12);
    // Appended byte by byte with a cast to char, since the values come as unsigned numbers.
    for (unsigned char b : counting(32)) f += static_cast<char>(b);
    // Address 0x100 is stored as 00 01 00 00. The stored length is 4 although the segment holds 3
    // bytes: an odd length is filled up with one 0xFF, and the length word counts that byte.
    f += std::string("\1\0\0\0\0\1\0\0\4\0\0\0\x80\x81\x82\xFF", 16);
    return f;
}

const std::string old_content = "previous content";
// A failure leaves the output path as it found it, absent or not.
const std::string UNCHANGED = "\x01unchanged";

// The new files a conversion makes beside its output (".out.fbin.1234.tmp")
// that are still there.
std::vector<std::string> left_beside(const fs::path &dir) {
    std::vector<std::string> left;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.ends_with(".tmp")) left.push_back(name);
    }
    return left;
}

struct Case {
    const char *name = "";
    std::vector<std::string> args{};
    std::function<void(const fs::path &dir)> setup{};
    int exit_code = 0;
    std::string out{};
    std::string err{};
    std::optional<std::string> log{};  // nullopt: no log file
    std::string output_path{};         // checked when not empty
    std::string output{};              // its expected bytes, ABSENT, or UNCHANGED (what was there before)
    enum { both, linux_only, windows_only } platforms = both;
    ProcessLimits limits{};       // a file-size limit, closed descriptors, where standard output goes
    bool needs_non_root = false;  // a permission that root does not obey
    bool needs_root = false;      // a device node, which only root may make
};

// A record padded with blanks after its checksum to a line of `length`
// characters, line feed not counted.
std::string padded_record(size_t length) {
    // A record with one data byte is 13 characters long. length must be at least that, because the
    // subtraction below is unsigned and a smaller value would ask for an enormous string.
    std::string line = ihex_record(0, 0, {0x41});
    return line + std::string(length - line.size(), ' ') + "\n";
}

// Directories and a file name that make a relative path of 300 characters.
std::string long_path(char fill, const char *suffix) {
    // Each directory name is 120 characters, well within the 255 that Linux file systems commonly
    // allow for one name, so it is the whole path that is long and not a part of it.
    const std::string sub(120, 'd');
    // Two names and two slashes make 242 characters.
    std::string path = sub + "/" + sub + "/";
    // The fill makes up the rest: 300 - 242 - 4 = 54 characters before ".hex", 53 before ".fbin".
    // The directories do not depend on fill or suffix, so an input and an output made here share
    // them and one create_directories call serves both.
    return path + std::string(300 - path.size() - std::strlen(suffix), fill) + suffix;
}

// n one-byte records two addresses apart, from address first: n segments,
// and as many lines of progress, about 70 bytes each.
std::string scattered(unsigned n, unsigned first = 0) {
    // The gap of one address after each byte keeps neighbouring records from merging. With first =
    // 1 the bytes lie at the odd addresses, so the result differs from that of first = 0 in every
    // record while having the same length.
    std::vector<std::string> records;
    // For the largest n used, 20000, the last address is 1 + 2 * 19999 = 39999, still within the
    // 16-bit address of a record, so no extended address record is needed.
    for (unsigned i = 0; i < n; ++i) records.push_back(ihex_record(first + 2 * i, 0, {0x41}));
    // The end record has address 0, so it also jumps and closes the last segment.
    records.push_back(":00000001FF");
    return lines(records);
}

// The output expected for scattered(n, first): 14 bytes a segment, 12 of header, the data byte and
// its padding. 10 segments make 140 bytes and 20000 make 280000, sizes that the pipe tests rely
// on.
std::string scattered_fbinary(unsigned n, unsigned first = 0) {
    std::string f;
    for (unsigned i = 0; i < n; ++i) {
        // The third word is 2, not 1: the stored length includes the padding byte.
        const unsigned head[3] = {1, first + 2 * i, 2};
        // Each word is written least significant byte first by shifting, so the expectation does
        // not depend on the byte order of the machine that runs the test.
        for (unsigned word : head)
            for (int b = 0; b < 4; ++b) f += static_cast<char>(word >> (8 * b));
        // The data byte and the 0xFF that makes its length even. There is no NUL in this literal,
        // so it needs no explicit length.
        f += "\x41\xFF";
    }
    return f;
}

// The log expected for the same input. output is the name as the program logs it, which is
// /dev/stdout when the argument was -.
std::string scattered_log(unsigned n, const std::string &output, unsigned first = 0) {
    // The banner opens the log, before the first segment is reported.
    std::string log = banner();
    char line[128];
    // One line for each segment, numbered from 0.
    for (unsigned i = 0; i < n; ++i) {
        // The size is the unpadded 0x1, but the offset advances by the 14 bytes that a segment
        // takes in the output: 0x0, 0xe, 0x1c and so on.
        std::snprintf(line, sizeof line, "[Segment][%u]: 0x%x, 0x1 (0 kB) offset=0x%x\n", i, first + 2 * i, 14 * i);
        log += line;
    }
    // Each segment holds one byte, so n is the byte count as well. For 3000 the rounded value is
    // (3000 + 512) / 1024 = 3 kB.
    return log + "Read " + std::to_string(n) + " bytes (" + std::to_string((n + 512) / 1024) + " kB)\nWrote " + output +
           "\n";
}

// The log's path as the library names it in its messages.
const std::string log_path = windows ? PLATFORM_LOG_PATH_WINDOWS : PLATFORM_LOG_PATH;

// The message when the log turns out to be the file that is read or written. file is "input" or
// "output" and is put into the sentence as it is.
std::string log_refusal(const char *file) {
    return "ERROR: Log file " + log_path + " is the " + file + " file\n";
}

// The message for a log path that leads to a link, a FIFO, a device or a socket. In these cases
// the run ends with status 1, whereas a log path that is a directory lets the conversion go on
// without a log.
std::string log_not_regular() {
    return "ERROR: Log file " + log_path + " is not a regular file\n";
}

// A failure throws, so that a row cannot go on and test an ordinary log by mistake.
void make_fifo(const fs::path &path) {
    if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
}

// A socket that nobody listens on: the file it leaves behind.
void make_socket(const fs::path &path) {
    // Zeroed first, so the part of sun_path behind the name is defined when the whole structure is
    // handed to bind.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A copy is needed because the length and the characters are used separately below.
    const std::string name = path.string();
    // The comparison is >= because the terminating NUL needs a place too. A name that is too long
    // is refused and not cut, since a cut name would create the socket somewhere else.
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    // The + 1 copies the terminating NUL along with the name.
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind is what creates the file. It is tried only when the socket exists, and listen is not
    // called, so nothing accepts connections there.
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // Closed before the result is looked at, so the descriptor is released on the failing path
    // too. Closing a Unix socket does not remove its file, and that file is what the test wants.
    if (fd >= 0) close(fd);
    if (!bound) throw std::runtime_error("bind failed");
}

// What the log's path leads to: the file's text, or what stands there instead.
std::string log_found(const fs::path &log) {
    // fs::status follows symbolic links, so for a link the answer describes its target. The rows
    // with a linked log use this to look at the input, the output or the file outside through the
    // link.
    const fs::file_status status = fs::status(log);
    // A link that leads nowhere counts as not existing. For the log linked to ../kept.log that
    // shows that the target was not created.
    if (!fs::exists(status)) return "(no log)";
    if (fs::is_directory(status)) return "(a directory)";
    // The type is tested before the file is read, because opening a FIFO for reading would wait
    // for a writer, and none is left once the program has ended.
    if (fs::is_fifo(status)) return "(a FIFO)";
    // A socket cannot be opened as a file, so it is described as well.
    if (fs::is_socket(status)) return "(a socket)";
    // Reached by regular files and also by devices: the null device reads as empty text, which is
    // why rows with a device as the log expect "".
    return read_file(log);
}

// An input without a line feed, whose bytes every platform stores alike.
const std::string one_line = ":00000001FF";

// kestrin's own line after the library's, for a fault at a line of file.
std::string kestrin_line(const std::string &file, int line, int32_t code) {
    return "kestrin: " + file + ":" + std::to_string(line) + ": " + ihex_error_reason(code) + "\n";
}

// kestrin's own line for a file, with the system's reason or its own words.
std::string kestrin_says(const std::string &file, const std::string &what) {
    return "kestrin: " + file + ": " + what + "\n";
}

// A write that failed: the system's reason where kestrin can be sure of it
// (/dev/full on Linux), else its own words.
std::string write_failed(const std::string &file) {
    return kestrin_says(file, !windows && file == "/dev/full" ? std::strerror(ENOSPC) : "write failed");
}

std::string decode_failure(int line, int code) {
    return "ERROR at line " + std::to_string(line) + ": code = " + std::to_string(code) +
           "\nERROR: Conversion failed with error " + std::to_string(code) + "\n" + kestrin_line("in.hex", line, code);
}

const std::string joined_failure =
    "ERROR at line 1: a start code ':' follows the checksum in the line (records joined on one line?)\n"
    "ERROR: Conversion failed with error -16\n" +
    kestrin_line("in.hex", 1, IHEX_ERROR_JOINED);

// Records of 41 bytes with no line ends: 11 to a piece of 1023 characters.
std::string without_line_ends() {
    // A record with 41 data bytes has 1 + 2 + 4 + 2 + 82 + 2 = 93 characters, and 11 of them are
    // exactly 1023. Each piece therefore begins with a ':' and would decode well by itself, so
    // only the check for a start code after the checksum can notice that ten records of each piece
    // would be lost.
    std::string text;
    // 110 records fill ten such pieces. The addresses are contiguous, 41 apart, and the data
    // starts from a different value each time.
    for (unsigned i = 0; i < 110; ++i) text += ihex_record(41 * i, 0, counting(41, i));
    return text;
}

// The usual start of a row: the input, and an older file at the output's path. With both there, a
// row can tell an output that was replaced, one that was removed and one that was left as it was.
void with_input(const fs::path &dir, const std::string &text) {
    write_file(dir / "in.hex", text);
    write_file(dir / "out.fbin", old_content);
}

// The opening lines of --help, which the Help test expects at the very start of standard output.
// Errors in the arguments print the shorter text of usage_mistake instead.
const std::string usage =
    "Usage: kestrin [-q] [--] <INPUT HEXFILE> <OUTPUT FILE>\n"
    "       kestrin -h | --help | --version\n";

// A usage mistake as GNU tools report one.
std::string usage_mistake(const std::string &what) {
    // what is the part that changes, without the program's name or a line end. Rows that use it
    // expect status 2, and those with an older output expect it to be still there.
    return "kestrin: " + what + "\nTry 'kestrin --help' for more information.\n";
}

// The warnings of a conversion that succeeds, on standard error alone.
std::string no_eof_record(const std::string &in) {
    return "WARNING: Input file " + in + " has no end-of-file record; it may be cut short\n";
}
std::string goes_on(const std::string &in, int line) {
    return "WARNING: Input file " + in + " goes on after the end-of-file record at line " + std::to_string(line) +
           "; the rest is not converted\n";
}

// The example with CR LF line ends.
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Used whole by the two Windows rows, and without its line end by the test that looks for each
// message in the help text.
const std::string no_standard_stream_on_windows =
    "ERROR: - (standard input or output) is not supported on Windows; name a file\n";

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        {.name = "conversion",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "empty input",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ""); },
         .exit_code = 0,
         .out = "Read 0 lines, 0 bytes (0 kB)\n",
         .err = no_eof_record("in.hex"),
         .log = banner() + "Read 0 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = ""},
        {.name = "input /dev/null",
         .args = {"/dev/null", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ""); },
         .exit_code = 0,
         .out = "Read 0 lines, 0 bytes (0 kB)\n",
         .err = no_eof_record("/dev/null"),
         .log = banner() + "Read 0 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = "",
         .platforms = Case::linux_only},
        // Cut at a line end, as a download or a copy may be: converted, and told.
        {.name = "cut at a line end",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example.substr(0, example.rfind(":00000001FF"))); },
         .exit_code = 0,
         .out = "segment done @ line     3: type=0 addr=0x100 size=0x20 (0 kB) jump by e0\n"
                "segment done @ line     3: type=0 addr=0x103 size=0x3 (0 kB) jump by 0\n"
                "Read 3 lines, 35 bytes (0 kB)\n",
         .err = no_eof_record("in.hex"),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        // Two files joined: the second is never converted, but told.
        {.name = "two files joined",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example + example); },
         .exit_code = 0,
         .out = example_out,
         .err = goes_on("in.hex", 4),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "two files joined, CR LF line ends",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, crlf(example + example)); },
         .exit_code = 0,
         .out = example_out,
         .err = goes_on("in.hex", 4),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "a comment line after the end-of-file record",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example + "\n; built by make\n"); },
         .exit_code = 0,
         .out = example_out,
         .err = goes_on("in.hex", 4),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        // What editors and tools leave after the last record is no text.
        {.name = "blank lines, NULs and 0x1A bytes after the end-of-file record",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example + std::string("\n \t\r\n\0\0\x1a\x1a", 9)); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        // Text after the checksum is part of the end-of-file record's line.
        {.name = "a comment after the end-of-file record's checksum, no line end",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example.substr(0, example.size() - 1) + " end"); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        // Windows ends a text at a 0x1A byte: what follows one is no text there.
        {.name = "a 0x1A byte after the end-of-file record, then text",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example + "\x1a:00000001FF\n"); },
         .exit_code = 0,
         .out = example_out,
         .err = windows ? "" : goes_on("in.hex", 4),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "no log directory",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::remove(d / "log");
             },
         .exit_code = 0,
         .out = example_out,
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "missing input",
         .args = {"missing.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Cannot open input file missing.hex\n" + kestrin_says("missing.hex", std::strerror(ENOENT)),
         .log = banner(),
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "output in a missing directory",
         .args = {"in.hex", "nodir/out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Could not create output file nodir/out.fbin\n" +
                kestrin_says("nodir/out.fbin", std::strerror(ENOENT)),
         .log = banner(),
         .output_path = "nodir/out.fbin",
         .output = UNCHANGED},
        // A name that ends as another error line does is still the output's.
        {.name = "output named like the input's error line",
         .args = {"in.hex", "nodir/x ERROR: Cannot open input file in.hex"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Could not create output file nodir/x ERROR: Cannot open input file in.hex\n" +
                kestrin_says("nodir/x ERROR: Cannot open input file in.hex", std::strerror(ENOENT)),
         .log = banner(),
         .platforms = Case::linux_only},  // no Windows name holds a colon
        {.name = "output is a directory",
         .args = {"in.hex", "log"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Could not create output file log\n" + kestrin_says("log", std::strerror(EISDIR)),
         .log = banner()},
        // Linux opens a directory and fails at the first read; Windows does not open it.
        {.name = "input is a directory",
         .args = {"log", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR at line 1: the input cannot be read\nERROR: Conversion failed with error -10\n" +
                kestrin_line("log", 1, IHEX_ERROR_READ),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only},
        {.name = "input is a directory",
         .args = {"log", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Cannot open input file log\n" + kestrin_says("log", std::strerror(EISDIR)),
         .log = banner(),
         .output_path = "out.fbin",
         .output = old_content,
         .platforms = Case::windows_only},
        // The input is read as text: Windows drops the CR of CR LF and ends the
        // text at a 0x1A byte; Linux keeps the CR, which the decoder ignores after
        // the checksum, and reads 0x1A as a character that starts no record.
        {.name = "CR LF line ends",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\r\n:0100020042BB\r\n:00000001FF\r\n"); },
         .exit_code = 0,
         .out = "segment done @ line     2: type=0 addr=0x2 size=0x1 (0 kB) jump by 1\n"
                "segment done @ line     3: type=1 addr=0x0 size=0x1 (0 kB) jump by fffffffd\n"
                "EOF (type == 1) @ line     3\nRead 3 lines, 2 bytes (0 kB)\n",
         .log = banner() + "[Segment][0]: 0x0, 0x1 (0 kB) offset=0x0\n[Segment][1]: 0x2, 0x1 (0 kB) offset=0xe\n"
                           "Read 2 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x41\xFF\1\0\0\0\2\0\0\0\2\0\0\0\x42\xFF", 28)},
        {.name = "0x1A byte",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\n\x1A:00000001FF\n"); },
         .exit_code = 1,
         .err = decode_failure(2, -1),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only},
        // Windows ends the text at the 0x1A byte, which would drop the records
        // after it; at the very end one is no text.
        {.name = "0x1A byte",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\n\x1A:00000001FF\n"); },
         .exit_code = 1,
         .err = "ERROR at line 2: the text ends at a 0x1A byte, but text follows it\n"
                "ERROR: Conversion failed with error -17\n" +
                kestrin_line("in.hex", 2, IHEX_ERROR_EOF_CHAR),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED,
         .platforms = Case::windows_only},
        {.name = "0x1A byte at the very end",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\n\x1A\r\n"); },
         .exit_code = 0,
         .out = "segment done @ line     1: type=0 addr=0x1 size=0x1 (0 kB) jump by 0\nRead 1 lines, 1 bytes (0 kB)\n",
         .err = no_eof_record("in.hex"),
         .log = banner() + "[Segment][0]: 0x0, 0x1 (0 kB) offset=0x0\nRead 1 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x41\xFF", 14),
         .platforms = Case::windows_only},
        {.name = "output is the input",
         .args = {"in.hex", "in.hex"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file in.hex is the input file\n",
         .log = banner(),
         .output_path = "in.hex",
         .output = example},
        {.name = "output is the input by another path",
         .args = {"in.hex", "./log/../in.hex"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file ./log/../in.hex is the input file\n",
         .log = banner(),
         .output_path = "in.hex",
         .output = example},
        {.name = "output is a symbolic link to the input",
         .args = {"in.hex", "link.hex"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_symlink("in.hex", d / "link.hex");
             },
         .exit_code = 1,
         .err = "ERROR: Output file link.hex is the input file\n",
         .log = banner(),
         .output_path = "in.hex",
         .output = example},
        {.name = "output is a hard link to the input",
         .args = {"in.hex", "hard.hex"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_hard_link(d / "in.hex", d / "hard.hex");
             },
         .exit_code = 1,
         .err = "ERROR: Output file hard.hex is the input file\n",
         .log = banner(),
         .output_path = "in.hex",
         .output = example},
        {.name = "bad record after a segment",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, lines({ihex_record(0, 0, {1, 2}), ihex_record(0x10, 0, {3}), ":00000001FE"}));
             },
         .exit_code = 1,
         .out = "segment done @ line     2: type=0 addr=0x10 size=0x2 (0 kB) jump by e\n",
         .err = decode_failure(3, -9),
         .log = banner() + "[Segment][0]: 0x0, 0x2 (0 kB) offset=0x0\n",
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "output device full at the close",
         .args = {"in.hex", "/dev/full"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .out = example_out,
         .err = "ERROR: Could not write output file /dev/full\n" + write_failed("/dev/full"),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\n"},
        {.name = "output device full inside a segment",
         .args = {"in.hex", "/dev/full"},
         .setup = [](const fs::path &d) { with_input(d, image(0x10000)); },
         .exit_code = 1,
         .out = image_out(0x10000),
         .err = "ERROR: Conversion failed with error -1\n" + write_failed("/dev/full"),
         .log = banner() + "[Segment][0]: 0x0, 0x10000 (64 kB) offset=0x0\n"},
        {.name = "kilobytes round to nearest 511",
         .args = {"in.hex", "o"},
         .setup = [](const fs::path &d) { with_input(d, image(511)); },
         .exit_code = 0,
         .out = image_out(511) + image_summary(511),
         .log = banner() + "[Segment][0]: 0x0, 0x1ff (0 kB) offset=0x0\nRead 511 bytes (0 kB)\nWrote o\n"},
        {.name = "kilobytes round to nearest 512",
         .args = {"in.hex", "o"},
         .setup = [](const fs::path &d) { with_input(d, image(512)); },
         .exit_code = 0,
         .out = image_out(512) + image_summary(512),
         .log = banner() + "[Segment][0]: 0x0, 0x200 (1 kB) offset=0x0\nRead 512 bytes (1 kB)\nWrote o\n"},
        {.name = "kilobytes round to nearest 1535",
         .args = {"in.hex", "o"},
         .setup = [](const fs::path &d) { with_input(d, image(1535)); },
         .exit_code = 0,
         .out = image_out(1535) + image_summary(1535),
         .log = banner() + "[Segment][0]: 0x0, 0x5ff (1 kB) offset=0x0\nRead 1535 bytes (1 kB)\nWrote o\n"},
        {.name = "kilobytes round to nearest 1536",
         .args = {"in.hex", "o"},
         .setup = [](const fs::path &d) { with_input(d, image(1536)); },
         .exit_code = 0,
         .out = image_out(1536) + image_summary(1536),
         .log = banner() + "[Segment][0]: 0x0, 0x600 (2 kB) offset=0x0\nRead 1536 bytes (2 kB)\nWrote o\n"},
        // Faults and bad input (the table of docs/errors.md).
        {.name = "unreadable input",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::permissions(d / "in.hex", fs::perms::none);
             },
         .exit_code = 1,
         .err = "ERROR: Cannot open input file in.hex\n" + kestrin_says("in.hex", std::strerror(EACCES)),
         .log = banner(),
         .output_path = "out.fbin",
         .output = old_content,
         .platforms = Case::linux_only,
         .needs_non_root = true},
        {.name = "output in a directory closed to writing",
         .args = {"in.hex", "shut/out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_directory(d / "shut");
                 fs::permissions(d / "shut", fs::perms::owner_read | fs::perms::owner_exec);
             },
         .exit_code = 1,
         .err = "ERROR: Could not create output file shut/out.fbin\n" +
                kestrin_says("shut/out.fbin", std::strerror(EACCES)),
         .log = banner(),
         .output_path = "shut/out.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only,
         .needs_non_root = true},
        {.name = "output a dangling link into a missing directory",
         .args = {"in.hex", "link.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_symlink("nodir/out.fbin", d / "link.fbin");
             },
         .exit_code = 1,
         .err = "ERROR: Could not create output file link.fbin\n" + kestrin_says("link.fbin", std::strerror(ENOENT)),
         .log = banner(),
         .platforms = Case::linux_only},
        {.name = "binary garbage",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x7f\xff", 18)); },
         .exit_code = 1,
         .err = decode_failure(1, -1),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        // A line that begins with a NUL ends the text when only padding follows
        // (NULs, blanks, line ends); with anything else after it, records would
        // be lost, so it is an error. A NUL inside a record cuts the record short.
        {.name = "binary garbage that begins with a NUL",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, std::string("\0ELF\x02\x01\n:00000001FF\n", 19)); },
         .exit_code = 1,
         .err = "ERROR at line 1: the line begins with NUL, but text follows it\n"
                "ERROR: Conversion failed with error -14\n" +
                kestrin_line("in.hex", 1, IHEX_ERROR_NUL),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "a NUL inside a record",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, std::string(":01000000\0"
                                           "41BE\n:00000001FF\n",
                                           26));
             },
         .exit_code = 1,
         .err = decode_failure(1, -2),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "records after a line that begins with a NUL",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) { with_input(d, std::string(":0100000041BE\n\0:0100010042BC\n:00000001FF\n", 41)); },
         .exit_code = 1,
         .err = "ERROR at line 2: the line begins with NUL, but text follows it\n"
                "ERROR: Conversion failed with error -14\n" +
                kestrin_line("in.hex", 2, IHEX_ERROR_NUL),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "NUL padding after the records",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, std::string(":0100000041BE\n\0\0\0\r\n\0 \t\n\0\0", 23)); },
         .exit_code = 0,
         .out = "segment done @ line     1: type=0 addr=0x1 size=0x1 (0 kB) jump by 0\nRead 1 lines, 1 bytes (0 kB)\n",
         .err = no_eof_record("in.hex"),
         .log = banner() + "[Segment][0]: 0x0, 0x1 (0 kB) offset=0x0\nRead 1 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x41\xFF", 14)},
        // A line is read in pieces of at most 1023 characters; the rest of a
        // longer one is decoded as the next line.
        {.name = "a line of 1022 characters",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, padded_record(1022) + ":00000001FF\n"); },
         .exit_code = 0,
         .out = "segment done @ line     2: type=1 addr=0x0 size=0x1 (0 kB) jump by ffffffff\n"
                "EOF (type == 1) @ line     2\nRead 2 lines, 1 bytes (0 kB)\n",
         .log = banner() + "[Segment][0]: 0x0, 0x1 (0 kB) offset=0x0\nRead 1 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x41\xFF", 14)},
        {.name = "a line of 1023 characters",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, padded_record(1023) + ":00000001FF\n"); },
         .exit_code = 1,
         .err = decode_failure(2, -1),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "a line of 1024 characters",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, padded_record(1024) + ":00000001FF\n"); },
         .exit_code = 1,
         .err = decode_failure(2, -1),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "a line of 100000 characters",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, padded_record(100000) + ":00000001FF\n"); },
         .exit_code = 1,
         .err = decode_failure(2, -1),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "a count that runs past the line",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":10000000414243BE\n:00000001FF\n"); },
         .exit_code = 1,
         .err = decode_failure(1, -2),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -1: a blank line",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, "\n:00000001FF\n"); },
         .exit_code = 1,
         .err = decode_failure(1, -1),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -2: a line shorter than 11 characters",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":00000001\n"); },
         .exit_code = 1,
         .err = decode_failure(1, -2),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -3: a bad digit in a data byte",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\n:010001004GBD\n"); },
         .exit_code = 1,
         .err = decode_failure(2, -3),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -4: a bad digit in the checksum",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":00000001FG\n"); },
         .exit_code = 1,
         .err = decode_failure(1, -4),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -9: a wrong checksum",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BF\n"); },
         .exit_code = 1,
         .err = decode_failure(1, -9),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -11: data past address 0xffffffff",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":02000004FFFFFC\n:02FFFF0041427D\n:00000001FF\n"); },
         .exit_code = 1,
         .out = "linear addr ext @ line     1: addr=0xffff0000\n",
         .err = "ERROR at line 2: data runs past address 0xffffffff\nERROR: Conversion failed with error -11\n" +
                kestrin_line("in.hex", 2, IHEX_ERROR_WRAP),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        // Lines that end in CR alone stand in one line: the records after the
        // first would be lost.
        {.name = "code -15: CR-only line ends",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\r:0100010042BC\r:00000001FF\r"); },
         .exit_code = 1,
         .err = "ERROR at line 1: a record follows a carriage return in the line (CR-only line ends?)\n"
                "ERROR: Conversion failed with error -15\n" +
                kestrin_line("in.hex", 1, IHEX_ERROR_CR_ONLY),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        // Records joined on one line, or a start code anywhere after the
        // checksum: the record there would be lost. Other text there is not
        // looked at.
        {.name = "code -16: two records joined on one line",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE:0100010042BC\n:00000001FF\n"); },
         .exit_code = 1,
         .err = joined_failure,
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -16: records joined by a blank",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE :0100010042BC\n:00000001FF\n"); },
         .exit_code = 1,
         .err = joined_failure,
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -16: records joined by a tab",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\t:0100010042BC\n:00000001FF\n"); },
         .exit_code = 1,
         .err = joined_failure,
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -16: records joined by a form feed",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\f:0100010042BC\n:00000001FF\n"); },
         .exit_code = 1,
         .err = joined_failure,
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -16: no line ends at all",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, without_line_ends()); },
         .exit_code = 1,
         .err = joined_failure,
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -16: a ':' deep in a comment after the checksum",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, ":0100000041BE ; " + std::string(300, '=') + " built 12:30\n:00000001FF\n");
             },
         .exit_code = 1,
         .err = joined_failure,
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "code -16: records joined on the second line",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, ":0100000041BE\n:0100010042BC:00000001FF\n"); },
         .exit_code = 1,
         .err = "ERROR at line 2: a start code ':' follows the checksum in the line (records joined on one line?)\n"
                "ERROR: Conversion failed with error -16\n" +
                kestrin_line("in.hex", 2, IHEX_ERROR_JOINED),
         .log = banner(),
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "a comment, digits, blanks and form feeds after the checksum",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, ":0100000041BE ; comment, 12 FF\n:0100010042BC0123\f \t\n:00000001FF\n");
             },
         .exit_code = 0,
         .out = "segment done @ line     3: type=1 addr=0x0 size=0x2 (0 kB) jump by fffffffe\n"
                "EOF (type == 1) @ line     3\nRead 3 lines, 2 bytes (0 kB)\n",
         .log = banner() + "[Segment][0]: 0x0, 0x2 (0 kB) offset=0x0\nRead 2 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x41\x42", 14)},
        // The running address does not wrap after data that ends at 0xFFFFFFFF:
        // the next record lies above the top.
        {.name = "code -11: data after a segment that ends at 0xffffffff",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) { with_input(d, ":02000004FFFFFC\n:01FFFF005AA7\n:0110000011DE\n:00000001FF\n"); },
         .exit_code = 1,
         .out = "linear addr ext @ line     1: addr=0xffff0000\n"
                "segment done @ line     3: type=0 addr=0x1000 size=0x1 (0 kB) jump by 1000\n",
         .err = "ERROR at line 3: data runs past address 0xffffffff\nERROR: Conversion failed with error -11\n" +
                kestrin_line("in.hex", 3, IHEX_ERROR_WRAP),
         .log = banner() + "[Segment][0]: 0xffffffff, 0x1 (0 kB) offset=0x0\n",
         .output_path = "out.fbin",
         .output = UNCHANGED},
        // Under a file-size limit the write of the segment's data stops at the
        // limit, and the part written is removed.
        {.name = "a write that fails inside a large segment",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, image(0x50000)); },
         .exit_code = 1,
         .out = image_out(0x50000),
         .err = "ERROR: Conversion failed with error -1\n" + write_failed("out.fbin"),
         .log = banner() + "[Segment][0]: 0x0, 0x50000 (320 kB) offset=0x0\n",
         .output_path = "out.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only,
         .limits = {.file_size = 100000}},
        {.name = "paths of 300 characters",
         .args = {long_path('i', ".hex"), long_path('o', ".fbin")},
         .setup =
             [](const fs::path &d) {
                 fs::create_directories((d / long_path('i', ".hex")).parent_path());
                 write_file(d / long_path('i', ".hex"), example);
             },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\n" +
                ("Wrote " + long_path('o', ".fbin") + "\n").substr(0, 255),
         .output_path = long_path('o', ".fbin"),
         .output = example_fbinary(),
         .platforms = Case::linux_only},
        // The log is emptied when it is opened: never when it is the input or
        // the output, by whatever name or link. A symbolic link is refused
        // whatever it leads to; wine shows a Unix link as the file it leads
        // to, which the identity checks still catch.
        {.name = "log is a symbolic link to the input",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, one_line);
                 fs::create_symlink("../in.hex", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = windows ? log_refusal("input") : log_not_regular(),
         .log = one_line,
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "log is a hard link to the input",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, one_line);
                 fs::create_hard_link(d / "in.hex", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_refusal("input"),
         .log = one_line,
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "input named as the log",
         .args = {"log/vantorel.dll.log", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, one_line);
                 write_file(d / "log" / "vantorel.dll.log", one_line);
             },
         .exit_code = 1,
         .err = log_refusal("input"),
         .log = one_line,
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "output named as the log",
         .args = {"in.hex", "log/vantorel.dll.log"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 write_file(d / "log" / "vantorel.dll.log", old_content);
             },
         .exit_code = 1,
         .err = log_refusal("output"),
         .log = old_content},
        // The log is made first, and then it is the output.
        {.name = "output named as the log, which does not exist yet",
         .args = {"in.hex", "log/vantorel.dll.log"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = log_refusal("output"),
         .log = ""},
        {.name = "log is a symbolic link to the output",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_symlink("../out.fbin", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = windows ? log_refusal("output") : log_not_regular(),
         .log = old_content,
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "log is a hard link to the output",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_hard_link(d / "out.fbin", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_refusal("output"),
         .log = old_content,
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "log is a symbolic link to a file still to be made",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_symlink("../kept.log", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary(),
         .platforms = Case::windows_only},
        // Only a regular file at the log's own path is written: anything else
        // there is refused before the input or the output is opened, and no
        // open waits. A link is never followed, so that a cloned or unpacked
        // tree cannot point the log at a file or device elsewhere. .log is
        // what the path leads to afterwards.
        {.name = "log is a symbolic link to a file still to be made",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_symlink("../kept.log", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .output_path = "new.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only},
        {.name = "log is a symbolic link to a file outside",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_directory(d / "home");
                 write_file(d / "home" / "authorized_keys", old_content);
                 fs::create_symlink("../home/authorized_keys", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = old_content,
         .output_path = "new.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only},
        // A log folder that is a link leads the log into another directory.
        {.name = "log folder is a symbolic link",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::remove(d / "log");
                 fs::create_directory(d / "elsewhere");
                 write_file(d / "elsewhere" / "vantorel.dll.log", old_content);
                 fs::create_symlink("elsewhere", d / "log");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = old_content,
         .output_path = "new.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only},
        // Written through its name, the log would change the file of the other.
        {.name = "log has another name, a hard link",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 write_file(d / "log" / "vantorel.dll.log", old_content);
                 fs::create_hard_link(d / "log" / "vantorel.dll.log", d / "notes.txt");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = old_content,
         .output_path = "new.fbin",
         .output = UNCHANGED},
        // Wine follows the link and finds a device.
        {.name = "log is a symbolic link to a device",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_symlink("/dev/null", d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = "",
         .output_path = "new.fbin",
         .output = UNCHANGED},
        {.name = "log is a device node",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 if (mknod((d / "log" / "vantorel.dll.log").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                     throw std::runtime_error("mknod failed");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = "",
         .output_path = "new.fbin",
         .output = UNCHANGED,
         .needs_root = true},
        {.name = "log is a FIFO",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 make_fifo(d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = "(a FIFO)",
         .output_path = "new.fbin",
         .output = UNCHANGED,
         .limits = {.timeout_seconds = 60}},
        // Wine cannot open a socket at all, and goes on without the log.
        {.name = "log is a socket",
         .args = {"in.hex", "new.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 make_socket(d / "log" / "vantorel.dll.log");
             },
         .exit_code = 1,
         .err = log_not_regular(),
         .log = "(a socket)",
         .output_path = "new.fbin",
         .output = UNCHANGED,
         .platforms = Case::linux_only},
        // As it was: where no log can be written, the conversion goes on.
        {.name = "log is a directory",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::create_directory(d / "log" / "vantorel.dll.log");
             },
         .exit_code = 0,
         .out = example_out,
         .log = "(a directory)",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "log directory is a file",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 fs::remove(d / "log");
                 write_file(d / "log", old_content);
             },
         .exit_code = 0,
         .out = example_out,
         .output_path = "out.fbin",
         .output = example_fbinary()},
        // Progress and error lines must not be written into the output. Wine
        // has no /dev/stdout or /dev/stderr.
        {.name = "output is /dev/stdout",
         .args = {"in.hex", "/dev/stdout"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file /dev/stdout is the standard output\n",
         .log = banner(),
         .platforms = Case::linux_only},
        {.name = "output is /dev/stderr",
         .args = {"in.hex", "/dev/stderr"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file /dev/stderr is the standard error\n",
         .log = banner(),
         .platforms = Case::linux_only},
        {.name = "output is /dev/stdout, a pipe",
         .args = {"in.hex", "/dev/stdout"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file /dev/stdout is the standard output\n",
         .log = banner(),
         .platforms = Case::linux_only,
         .limits = {.stdout_to = ProcessLimits::pipe_read_to_end}},
        {.name = "output is the file that standard output goes to",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file out.fbin is the standard output\n",
         .log = banner(),
         .output_path = "out.fbin",
         .output = "",
         .limits = {.stdout_file = "out.fbin"}},
        // The error line lands in the file, never an image: the library
        // looks at descriptor 2, whatever stream its lines go through.
        {.name = "output is the file that standard error goes to",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file out.fbin is the standard error\n",
         .log = banner(),
         .output_path = "out.fbin",
         .output = text("ERROR: Output file out.fbin is the standard error\n"),
         .limits = {.stderr_file = "out.fbin"}},
        // A device is no file to protect: this is how a file is only checked.
        {.name = "output and standard output the null device",
         .args = {"in.hex", "/dev/null"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote /dev/null\n",
         .platforms = Case::linux_only,
         .limits = {.stdout_file = "/dev/null"}},
        {.name = "output and standard output the null device",
         .args = {"in.hex", "NUL"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote NUL\n",
         .platforms = Case::windows_only,
         .limits = {.stdout_file = "/dev/null"}},
        // Without the log the input would take descriptor 0 and the output 1,
        // where the progress lines go.
        {.name = "standard input and output closed",
         .args = {"in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, scattered(200));
                 fs::remove(d / "log");
             },
         .exit_code = 0,
         .output_path = "out.fbin",
         .output = scattered_fbinary(200),
         .limits = {.closed = {0, 1}}},
        // The bytes of - would go nowhere.
        {.name = "- with standard output closed",
         .args = {"in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Standard output is closed; - has nowhere to write\n",
         .platforms = Case::linux_only,
         .limits = {.closed = {1}}},
        // The log would take descriptor 2, and the error line would be written
        // into it.
        {.name = "standard error closed",
         .args = {"missing.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .log = banner(),
         .output_path = "out.fbin",
         .output = old_content,
         .limits = {.closed = {2}}},
        // The reader of the progress lines goes away after the first: the
        // conversion still completes, and says so.
        {.name = "progress pipe closed after the first line",
         .args = {"in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, scattered(3000)); },
         .exit_code = 0,
         .out = "segment done @ line     2: type=0 addr=0x2 size=0x1 (0 kB) jump by 1\n",
         .log = scattered_log(3000, "out.fbin"),
         .output_path = "out.fbin",
         .output = scattered_fbinary(3000),
         .limits = {.stdout_to = ProcessLimits::pipe_closed_after_a_line}},
        // -q silences standard output alone: the errors, the exit status, the
        // log, the output and every refusal stay as they are without it.
        {.name = "quiet",
         .args = {"-q", "in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "quiet, the long form",
         .args = {"--quiet", "in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "quiet, a bad record after a segment",
         .args = {"-q", "in.hex", "out.fbin"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, lines({ihex_record(0, 0, {1, 2}), ihex_record(0x10, 0, {3}), ":00000001FE"}));
             },
         .exit_code = 1,
         .err = decode_failure(3, -9),
         .log = banner() + "[Segment][0]: 0x0, 0x2 (0 kB) offset=0x0\n",
         .output_path = "out.fbin",
         .output = UNCHANGED},
        {.name = "quiet, output is /dev/stdout, a pipe",
         .args = {"-q", "in.hex", "/dev/stdout"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file /dev/stdout is the standard output\n",
         .log = banner(),
         .platforms = Case::linux_only,
         .limits = {.stdout_to = ProcessLimits::pipe_read_to_end}},
        {.name = "quiet, output is the file that standard output goes to",
         .args = {"-q", "in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file out.fbin is the standard output\n",
         .log = banner(),
         .output_path = "out.fbin",
         .output = "",
         .limits = {.stdout_file = "out.fbin"}},
        {.name = "quiet, output is /dev/stderr",
         .args = {"-q", "in.hex", "/dev/stderr"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file /dev/stderr is the standard error\n",
         .log = banner(),
         .platforms = Case::linux_only},
        // - reads standard input and writes standard output, which then
        // carries the F-Binary bytes alone.
        {.name = "standard input, a file",
         .args = {"-", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary(),
         .platforms = Case::linux_only,
         .limits = {.stdin_file = "in.hex"}},
        {.name = "standard input, a pipe",
         .args = {"-", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary(),
         .platforms = Case::linux_only,
         .limits = {.stdin_file = "in.hex", .stdin_pipe = true}},
        {.name = "standard output, a pipe",
         .args = {"in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_fbinary(),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote /dev/stdout\n",
         .output_path = "out.fbin",
         .output = old_content,
         .platforms = Case::linux_only,
         .limits = {.stdout_to = ProcessLimits::pipe_read_to_end}},
        {.name = "standard output, an empty file",
         .args = {"in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_fbinary(),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote /dev/stdout\n",
         .platforms = Case::linux_only,
         .limits = {.stdout_file = "both.fbin"}},
        // A failure leaves the file as empty as it was, never part of an image.
        {.name = "standard output, an empty file, a bad record after a segment",
         .args = {"in.hex", "-"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, ihex_record(0, 0, counting(16)) + "\n" + ihex_record(0x100, 0, counting(16)) +
                                   "\n:0100200045AB\n");
             },
         .exit_code = 1,
         .err = decode_failure(3, -9),
         .log = banner() + "[Segment][0]: 0x0, 0x10 (0 kB) offset=0x0\n",
         .platforms = Case::linux_only,
         .limits = {.stdout_file = "both.fbin"}},
        {.name = "standard output, an empty file opened for appending",
         .args = {"in.hex", "-"},
         .setup =
             [](const fs::path &d) {
                 with_input(d, example);
                 write_file(d / "both.fbin", "");
             },
         .exit_code = 0,
         .out = example_fbinary(),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote /dev/stdout\n",
         .platforms = Case::linux_only,
         .limits = {.stdout_file = "both.fbin", .stdout_append = true}},
        // More than a pipe holds either way, so that neither side can wait
        // for the other to finish first.
        {.name = "standard input and output, both pipes",
         .args = {"-", "-"},
         .setup = [](const fs::path &d) { with_input(d, scattered(6000)); },
         .exit_code = 0,
         .out = scattered_fbinary(6000),
         .log = scattered_log(6000, "/dev/stdout"),
         .platforms = Case::linux_only,
         .limits = {.stdout_to = ProcessLimits::pipe_read_to_end, .stdin_file = "in.hex", .stdin_pipe = true}},
        {.name = "quiet, standard output",
         .args = {"-q", "in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_fbinary(),
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote /dev/stdout\n",
         .platforms = Case::linux_only,
         .limits = {.stdout_to = ProcessLimits::pipe_read_to_end}},
        // The library empties and rewrites the file it opens: what the file
        // held before standard output's position would be lost.
        {.name = "standard output, a file that is not empty",
         .args = {"in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .out = old_content,
         .err = "ERROR: Standard output is a file that is not empty; - needs an empty one\n",
         .platforms = Case::linux_only,
         .limits = {.stdout_file = "out.fbin", .stdout_append = true}},
        // The error lines would be mixed into the F-Binary bytes.
        {.name = "standard output and standard error one pipe",
         .args = {"in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .out = "ERROR: Output file /dev/stdout is the standard error\n",
         .log = banner(),
         .platforms = Case::linux_only,
         .limits = {.stdout_to = ProcessLimits::pipe_read_to_end, .stderr_to_stdout = true}},
        {.name = "standard input is the output",
         .args = {"-", "in.hex"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = "ERROR: Output file in.hex is the input file\n",
         .log = banner(),
         .output_path = "in.hex",
         .output = example,
         .platforms = Case::linux_only,
         .limits = {.stdin_file = "in.hex"}},
        {.name = "standard input on Windows",
         .args = {"-", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = no_standard_stream_on_windows,
         .output_path = "out.fbin",
         .output = old_content,
         .platforms = Case::windows_only,
         .limits = {.stdin_file = "in.hex"}},
        {.name = "standard output on Windows",
         .args = {"in.hex", "-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 1,
         .err = no_standard_stream_on_windows,
         .platforms = Case::windows_only},
        // A file named - is reached as ./-, and one named -q after --.
        {.name = "files named -",
         .args = {"./-", "./-"},
         .setup = [](const fs::path &d) { write_file(d / "-", example); },
         .exit_code = 1,
         .err = "ERROR: Output file ./- is the input file\n",
         .log = banner(),
         .output_path = "-",
         .output = example},
        {.name = "output file named -",
         .args = {"in.hex", "./-"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote ./-\n",
         .output_path = "-",
         .output = example_fbinary()},
        {.name = "input file named -q after --",
         .args = {"--", "-q", "out.fbin"},
         .setup = [](const fs::path &d) { write_file(d / "-q", example); },
         .exit_code = 0,
         .out = example_out,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "an unknown option",
         .args = {"--frobnicate", "in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 2,
         .err = usage_mistake("unrecognized option '--frobnicate'"),
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "an unknown short option among others",
         .args = {"-qx", "in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 2,
         .err = usage_mistake("invalid option -- 'x'"),
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "an argument to an option that takes none",
         .args = {"--quiet=yes", "in.hex", "out.fbin"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 2,
         .err = usage_mistake("option '--quiet' doesn't allow an argument"),
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "an option after the files",
         .args = {"in.hex", "out.fbin", "-q"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote out.fbin\n",
         .output_path = "out.fbin",
         .output = example_fbinary()},
        {.name = "an option between the files, and -- before a file named -q",
         .args = {"in.hex", "--quiet", "--", "-q"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 0,
         .log = banner() + example_segments + "Read 35 bytes (0 kB)\nWrote -q\n",
         .output_path = "-q",
         .output = example_fbinary()},
        {.name = "no arguments",
         .args = {},
         .setup = [](const fs::path &) {},
         .exit_code = 2,
         .err = usage_mistake("missing input file operand")},
        {.name = "one file",
         .args = {"in.hex"},
         .setup = [](const fs::path &d) { with_input(d, example); },
         .exit_code = 2,
         .err = usage_mistake("missing output file operand"),
         .output_path = "out.fbin",
         .output = old_content},
        {.name = "three arguments",
         .args = {"a", "b", "c"},
         .setup = [](const fs::path &) {},
         .exit_code = 2,
         .err = usage_mistake("extra operand 'c'")},
        {.name = "version",
         .args = {"--version"},
         .setup = [](const fs::path &) {},
         .exit_code = 0,
         .out = "kestrin (Vantorel) " KESTRIN_VERSION "\n"
                "Copyright (c) 2026 the Vantorel authors\n"
                "License MIT: the file LICENSE that comes with it.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n"},
    };
    return table;
}

TEST(Kestrin, Table) {
    for (const Case &c : cases()) {
        if (c.platforms == (windows ? Case::linux_only : Case::windows_only)) continue;
        SCOPED_TRACE(c.name);
        if (c.needs_non_root && geteuid() == 0) {
            std::printf("[ SKIPPED  ] row \"%s\": file permissions do not stop root from reading\n", c.name);
            continue;
        }
        if (c.needs_root && geteuid() != 0) {
            std::printf("[ SKIPPED  ] row \"%s\": only root may make a device node\n", c.name);
            continue;
        }
        TempDir dir;
        fs::create_directory(dir / "log");
        c.setup(dir.path());
        const fs::path input = dir / "in.hex";
        const bool readable = fs::exists(input) && access(input.c_str(), R_OK) == 0;
        const std::string input_before = readable ? read_file(input) : "";
        const fs::path output = dir / c.output_path;
        const std::string output_before =
            c.output_path.empty() || !fs::is_regular_file(output) ? ABSENT : read_file(output);
        const ProcessResult run = run_kestrin(c.args, dir.path(), c.limits);

        EXPECT_EQ(run.exit_code, c.exit_code);
        // Both channels whole, byte for byte, with the platform's line ends.
        EXPECT_EQ(run.out, text(c.out));
        EXPECT_EQ(run.err, text(c.err));
        const fs::path log = dir / "log" / "vantorel.dll.log";
        EXPECT_EQ(log_found(log), c.log ? text(*c.log) : "(no log)");
        if (!c.output_path.empty()) {
            expect_file(output, c.output == UNCHANGED ? output_before : c.output);
        }
        EXPECT_EQ(left_beside(dir.path()), std::vector<std::string>{});
        if (readable && c.output_path != "in.hex") {
            EXPECT_EQ(read_file(input), input_before) << "the input changed";
        }
    }
}

// What stands at the output's path before a run, and where the bytes of an
// older output are.
struct OutputSetup {
    const char *name;
    std::function<void(const fs::path &dir)> make;
    const char *file;               // the file that the path leads to, relative to dir
    bool had_old = true;            // file held old_content before
    bool linked = false;            // out.fbin is a symbolic link, and stays one
    const char *other = "";         // another name of the old file, which keeps it
    bool frozen_directory = false;  // no new file can be made in the directory: written in place
    bool linux_only = false;
};

void old_output(const fs::path &path,
                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read) {
    write_file(path, old_content);
    fs::permissions(path, mode);
}

const std::vector<OutputSetup> &output_setups() {
    static const std::vector<OutputSetup> setups = {
        {"no output before", [](const fs::path &) {}, "out.fbin", false},
        {"an older output", [](const fs::path &d) { old_output(d / "out.fbin"); }, "out.fbin"},
        {"an empty older output", [](const fs::path &d) { write_file(d / "out.fbin", ""); }, "out.fbin", false},
        {"a symbolic link to an older output",
         [](const fs::path &d) {
             fs::create_directory(d / "sub");
             old_output(d / "sub" / "target.fbin");
             fs::create_symlink("sub/target.fbin", d / "out.fbin");
         },
         "sub/target.fbin", true, true, "", false, true},
        {"a dangling symbolic link",
         [](const fs::path &d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/target.fbin", d / "out.fbin");
         },
         "sub/target.fbin", false, true, "", false, true},
        {"a hard link of an older output",
         [](const fs::path &d) {
             old_output(d / "out.fbin");
             fs::create_hard_link(d / "out.fbin", d / "other.fbin");
         },
         "out.fbin", true, false, "other.fbin", false, true},
        {"an older output in a directory that takes no new file", [](const fs::path &d) { old_output(d / "out.fbin"); },
         "out.fbin", true, false, "", true, true},
    };
    return setups;
}

// Stops new names in dir: write rights taken away, or, for root, who has
// them all, the immutable attribute. False where neither can be had.
bool freeze_directory(const fs::path &dir, bool freeze) {
    if (geteuid() != 0) {
        fs::permissions(dir, freeze ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
        return true;
    }
    const std::string command =
        std::string("chattr ") + (freeze ? "+i " : "-i ") + "'" + dir.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The output path is replaced whole, or not at all: a failure at any point
// after the output is opened leaves it as it found it, whatever stood there,
// and a success puts the whole new image there, keeping a link a link and
// the old file's rights; another name of the old file keeps the old bytes.
// Nothing else is left in the directory. A flashing tool or a make rule that
// looks at the file never finds part of an image.
TEST(Kestrin, OutputReplacedWholeOrNotAtAll) {
    struct Run {
        const char *name;
        std::string input;
        ProcessLimits limits{};
        bool linux_only = false;
    };
    const std::string two_segments =
        ihex_record(0, 0, counting(16)) + "\n" + ihex_record(0x100, 0, counting(16)) + "\n";
    const std::vector<Run> runs = {
        {"a success", example},
        {"a bad record after two segments", two_segments + ihex_record(0x200, 0, counting(4)) + "\n:0100200045AB\n"},
        {"a line too long", two_segments + padded_record(1100)},
        {"a line that begins with NUL, then text", two_segments + std::string("\0:00000001FF\n", 13)},
        {"a record past 0xffffffff", two_segments + ":02000004FFFFFC\n:02FFFF0041427D\n"},
        {"a file-size limit inside a segment", image(0x50000), {.file_size = 100000}, true},
        {"a file-size limit at the close", example, {.file_size = 20}, true},
    };
    for (const Run &r : runs) {
        if (r.linux_only && windows) continue;
        const bool success = &r == runs.data();
        for (const OutputSetup &setup : output_setups()) {
            if (setup.linux_only && windows) continue;
            SCOPED_TRACE(std::string(r.name) + ", " + setup.name);
            TempDir dir;
            fs::create_directory(dir / "log");
            write_file(dir / "in.hex", r.input);
            setup.make(dir.path());
            const fs::path file = dir / setup.file;
            const std::string before = fs::exists(file) ? read_file(file) : ABSENT;
            const auto mode = fs::exists(file) ? fs::status(file).permissions() : fs::perms::unknown;
            if (setup.frozen_directory && !freeze_directory(dir.path(), true)) {
                std::printf("[ SKIPPED  ] \"%s\": no way to stop new files in a directory here\n", setup.name);
                continue;
            }
            const ProcessResult run = run_kestrin({"-q", "in.hex", "out.fbin"}, dir.path(), r.limits);
            if (setup.frozen_directory) freeze_directory(dir.path(), false);

            if (success) {
                EXPECT_EQ(run.exit_code, 0) << run.err;
                EXPECT_EQ(run.err, "");
                expect_file(file, example_fbinary());
                // Windows has no group bits to copy: wine gives a new file
                // the permissions of the umask.
                if (mode != fs::perms::unknown && !windows) {
                    EXPECT_EQ(fs::status(file).permissions(), mode);
                }
            } else {
                EXPECT_EQ(run.exit_code, 1);
                EXPECT_TRUE(run.err.starts_with("ERROR")) << run.err;
                // Written in place, the old bytes are gone already: emptied,
                // never part of an image.
                expect_file(file, setup.frozen_directory ? "" : before);
            }
            EXPECT_EQ(fs::is_symlink(dir / "out.fbin"), setup.linked);
            if (*setup.other != '\0') {
                EXPECT_EQ(read_file(dir / setup.other), old_content);
            }
            EXPECT_EQ(read_file(dir / "in.hex"), r.input);
            EXPECT_EQ(left_beside(dir.path()), std::vector<std::string>{});
        }
    }
    if (windows) return;
    for (const char *device : {"/dev/null", "/dev/full"}) {
        SCOPED_TRACE(device);
        TempDir dir;
        write_file(dir / "in.hex", runs[1].input);
        EXPECT_EQ(run_kestrin({"-q", "in.hex", device}, dir.path()).exit_code, 1);
        EXPECT_TRUE(fs::is_character_file(device));
    }
}

// --help and -h print the same kind of text, succeed, and touch no file.
TEST(Kestrin, Help) {
    for (const char *option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        // Left without a log directory, so the check for emptiness below has nothing to allow for.
        TempDir dir;
        const ProcessResult run = run_kestrin({option}, dir.path());
        EXPECT_EQ(run.exit_code, 0);
        // The usage lines, a blank line and the start of the description are compared; the rest is
        // covered by the next test. text() is needed because the line ends lie inside the compared
        // part.
        EXPECT_TRUE(run.out.starts_with(text(usage + "\nConverts "))) << run.out;
        // Help that was asked for goes to standard output, so that it can be piped to a pager.
        EXPECT_EQ(run.err, "");
        // Neither a log nor a directory for one may appear when nothing is converted.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// --help explains every message a user can meet, each code by itself. The
// texts are those that the library and kestrin write, with the names and
// numbers they fill in left out.
TEST(Kestrin, HelpExplainsEveryError) {
    TempDir dir;
    const ProcessResult run = run_kestrin({"--help"}, dir.path());
    const std::string help = run.out;
    const std::vector<std::string> messages = {
        "ERROR: Cannot open input file ",
        "ERROR: Could not create output file ",
        "ERROR: Output file OUT is the input file",
        "ERROR: Output file OUT is the standard output",
        "ERROR: Output file OUT is the standard error",
        "ERROR: Log file " + log_path + " is not a regular file",
        "ERROR: Log file " + log_path + " is the input file",
        "ERROR: Log file " + log_path + " is the output file",
        "ERROR: Standard output is a file that is not empty; - needs an empty one",
        "ERROR: Standard input is a file already read in part; - needs one at its start",
        "ERROR: Could not replace output file OUT",
        "ERROR: Standard output is closed; - has nowhere to write",
        "ERROR at line N: code = C",
        "ERROR: Conversion failed with error ",
        "ERROR at line N: the input cannot be read",
        "ERROR at line N: data runs past address 0xffffffff",
        "ERROR at line N: more than 2147483647 data bytes",
        "ERROR after line 2147483647: more than 2147483647 lines",
        "ERROR at line N: the line begins with NUL, but text follows it",
        "ERROR at line N: a record follows a carriage return in the line",
        "ERROR at line N: a start code ':' follows the checksum in the line",
        "ERROR: Conversion failed with error -1, with no line before it",
        "ERROR at line N: the text ends at a 0x1A byte, but text follows it",
        "WARNING: Input file IN has no end-of-file record; it may be cut short",
        "WARNING: Input file IN goes on after the end-of-file record at line N; the",
        "ERROR: Could not write output file ",
        "ERROR at line N: more than 1073741824 bytes in one segment",
        "segment buf malloc",
        "ERROR: Cannot load Vantorel.dll (Windows error N)",
        "ERROR: Vantorel.dll has no function _hexmain32@8 (Windows error N)",
        "ERROR: Argument N has a character that the system's code page lacks",
        "ERROR: Argument list cannot be read (out of memory)",
        no_standard_stream_on_windows.substr(0, no_standard_stream_on_windows.size() - 1),
    };
    for (const std::string &message : messages) {
        EXPECT_NE(help.find(message), std::string::npos) << message;
    }
    // Each code at the start of its own line of explanation, or named in
    // its message's line.
    for (int code : {-1, -2, -3, -4, -9}) {
        EXPECT_NE(help.find(text("\n    " + std::to_string(code) + "  ")), std::string::npos) << code;
    }
    for (int code : {-10, -11, -12, -13}) {
        EXPECT_NE(help.find("(then code " + std::to_string(code) + ")" + text("\n")), std::string::npos) << code;
    }
    EXPECT_NE(help.find("(then -14)" + text("\n")), std::string::npos);
    EXPECT_NE(help.find("(CR-only line ends?), then code -15."), std::string::npos);
    EXPECT_NE(help.find("(records joined on one line?), then code -16."), std::string::npos);
    EXPECT_NE(help.find("(then code -17)"), std::string::npos);
}

// Standard output shared with other commands, as `{ kestrin in.hex -; ...; }
// > file` shares it: what a later command writes follows the F-Binary bytes,
// and a second conversion into the same file is refused instead of writing
// over the first.
TEST(Kestrin, StandardOutputSharedWithOtherCommands) {
    if (!emulator.empty()) GTEST_SKIP() << "- is not supported on Windows";
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "in.hex", example);
    ProcessResult run =
        run_process("/bin/sh", {"-c", "\"$0\" in.hex - && echo after", program}, dir.path(), {.stdout_file = "both"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, example_fbinary() + "after\n");
    EXPECT_EQ(run.err, "");

    run = run_process("/bin/sh", {"-c", "\"$0\" in.hex - && \"$0\" in.hex -", program}, dir.path(),
                      {.stdout_file = "both"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, example_fbinary());
    EXPECT_EQ(run.err, "ERROR: Standard output is a file that is not empty; - needs an empty one\n");
}

// Standard input shared with an earlier command, as `{ head -n 1; kestrin -
// out; } < file` shares it: the library would read the file from its start
// again, so a file read in part is refused and nothing is written.
TEST(Kestrin, StandardInputReadInPart) {
    // The refusal depends on how - is handled, which the Windows build does not offer.
    if (!emulator.empty()) GTEST_SKIP() << "- is not supported on Windows";
    TempDir dir;
    fs::create_directory(dir / "log");
    // Four records; the first line is the one taken by head.
    write_file(dir / "in.hex", example);
    // The braces give head and kestrin the same open file, so what head reads moves the position
    // for both. Whether or not head sets the position back to the end of its line, it is no longer
    // 0 when kestrin starts. Without the refusal the converted file would contain the record that
    // the earlier command had already taken.
    const ProcessResult run = run_process(
        "/bin/sh", {"-c", "{ head -n 1 >/dev/null; \"$0\" -q - rest.fbin; } < in.hex", program}, dir.path());
    // The status of the braces is that of their last command, kestrin.
    EXPECT_EQ(run.exit_code, 1);
    // -q is given and the error still appears, as it does for other failures.
    EXPECT_EQ(run.err, "ERROR: Standard input is a file already read in part; - needs one at its start\n");
    // The refusal comes before the output is created.
    EXPECT_FALSE(fs::exists(dir / "rest.fbin"));
    // It also comes before the log is created, although the directory for it exists.
    EXPECT_FALSE(fs::exists(dir / "log" / "vantorel.dll.log"));
}

// Two conversions at once that share the output, or only the log (make -j2
// in one directory): the second waits for the first, so that each file ends
// as one whole run wrote it. The two inputs differ in every record.
TEST(Kestrin, ParallelRunsNeverMix) {
    // Wine takes milliseconds per segment.
    const unsigned n = emulator.empty() ? 20000 : 1000;
    // How the two processes interleave is a matter of chance, so the race is repeated. A single
    // good round would say little.
    const int rounds = emulator.empty() ? 10 : 2;
    // Each round has new files, so a mixed result of one round cannot hide in the next.
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        fs::create_directory(dir / "log");
        // Bytes at the even addresses.
        write_file(dir / "a.hex", scattered(n));
        // Bytes at the odd addresses, and the same total length. A mixture therefore cannot be
        // told by its size, but it differs in content from both.
        write_file(dir / "b.hex", scattered(n, 1));
        // Starts both runs together, one in a second thread and one in the calling thread, and
        // returns when both have ended. Both must succeed: the one that comes second is to wait,
        // not to give up.
        const auto at_once = [&](const std::vector<std::string> &one, const std::vector<std::string> &two) {
            // Written by the second thread and read here only after the join, so it needs no lock.
            ProcessResult first{};
            // The time limit turns two runs that wait for each other into a failure of this test
            // instead of a hang.
            std::thread other([&] { first = run_kestrin(one, dir.path(), {.timeout_seconds = 120}); });
            // Runs in this thread while the other one is under way.
            const ProcessResult second = run_kestrin(two, dir.path(), {.timeout_seconds = 120});
            // Must come before first is read, and before dir and the argument lists that the
            // thread refers to go away.
            other.join();
            // The error text is added, since a bare status would not say which file was refused.
            EXPECT_EQ(first.exit_code, 0) << first.err;
            EXPECT_EQ(second.exit_code, 0) << second.err;
        };
        // One log for all the runs of a round, as they share the working directory.
        const fs::path log = dir / "log" / "vantorel.dll.log";

        // Both runs want the same output and the same log.
        at_once({"-q", "a.hex", "out.fbin"}, {"-q", "b.hex", "out.fbin"});
        // The run that wrote the output last wrote the log last too.
        const std::string out = read_file(dir / "out.fbin");
        // Finds out whose output it is by comparing with the first input's result. Anything else
        // is taken to be the second's, so a mixture ends up there and fails the next check.
        const unsigned first = out == scattered_fbinary(n) ? 0 : 1;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print two strings of up to 280000
        // bytes. The size is reported instead.
        EXPECT_TRUE(out == scattered_fbinary(n, first)) << "a mixed output of " << out.size() << " bytes";
        // first carries the answer over: the log has to describe the same run as the output, not
        // just be whole in itself.
        EXPECT_TRUE(read_file(log) == text(scattered_log(n, "out.fbin", first))) << "a mixed log";

        // Now the log is the one thing the two runs have in common, so the waiting must not depend
        // on a shared output.
        at_once({"-q", "a.hex", "a.fbin"}, {"-q", "b.hex", "b.fbin"});
        // Each output has a single writer here and has to be complete.
        EXPECT_TRUE(read_file(dir / "a.fbin") == scattered_fbinary(n)) << "a mixed a.fbin";
        // The same for the other run, with the odd addresses.
        EXPECT_TRUE(read_file(dir / "b.fbin") == scattered_fbinary(n, 1)) << "a mixed b.fbin";
        // Read once, so the two comparisons below look at the same bytes.
        const std::string shared = read_file(log);
        // Either order of the runs is right. What is not allowed is a log with lines of both, or
        // one cut short by the other's start.
        EXPECT_TRUE(shared == text(scattered_log(n, "a.fbin")) || shared == text(scattered_log(n, "b.fbin", 1)))
            << "a mixed log of " << shared.size() << " bytes";
    }
}

// Two conversions in two directories, each into the other's log, both
// holding their logs before either opens its output (each waits for its
// input, a FIFO, meanwhile): neither waits for the other, since only the
// log is locked and each output is a new file of its own.
TEST(Kestrin, OutputsThatAreEachOthersLogs) {
    if (!emulator.empty()) GTEST_SKIP() << "wine opens a Unix FIFO for reading and writing alike";
    TempDir dir;
    for (const char *side : {"a", "b"}) {
        fs::create_directories(dir / side / "log");
        make_fifo(dir / side / "in.hex");
    }
    ProcessResult a{};
    ProcessResult b{};
    std::thread run_a([&] {
        a = run_kestrin({"-q", "in.hex", "../b/log/vantorel.dll.log"}, dir / "a", {.timeout_seconds = 60});
    });
    std::thread run_b([&] {
        b = run_kestrin({"-q", "in.hex", "../a/log/vantorel.dll.log"}, dir / "b", {.timeout_seconds = 60});
    });
    // Each log is made just before it is locked.
    for (int i = 0; i < 2000 && !(fs::exists(dir / "a" / "log" / "vantorel.dll.log") &&
                                  fs::exists(dir / "b" / "log" / "vantorel.dll.log"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const char *side : {"a", "b"}) write_file(dir / side / "in.hex", example);
    run_a.join();
    run_b.join();
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
}

// A FIFO as the output is written as `cat > fifo` writes it: kestrin waits
// for its reader, however late, and the reader gets every byte, also of more
// than the pipe holds.
TEST(Kestrin, FifoOutputWaitsForItsReader) {
    if (!emulator.empty()) GTEST_SKIP() << "wine opens a Unix FIFO for reading and writing alike";
    for (unsigned n : {10u, 20000u}) {
        SCOPED_TRACE(n);
        TempDir dir;
        fs::create_directory(dir / "log");
        write_file(dir / "in.hex", scattered(n));
        make_fifo(dir / "out.fifo");
        std::atomic<bool> ended = false;
        ProcessResult run{};
        std::thread kestrin([&] {
            run = run_kestrin({"-q", "in.hex", "out.fifo"}, dir.path(), {.timeout_seconds = 60});
            ended = true;
        });
        // Late: once a run that did not wait would have ended.
        for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Not waiting for a writer that has gone; reads then wait for data.
        const int fd = open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        fcntl(fd, F_SETFL, 0);
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(got));
        close(fd);
        kestrin.join();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(received == scattered_fbinary(n)) << received.size() << " bytes received";
    }
}

// A reader of - that goes away early ends the conversion with the writer's
// error -1: kestrin is no reader of its own pipe, which would hold it up
// forever once the pipe was full.
TEST(Kestrin, StandardOutputReaderThatLeavesEarly) {
    if (!emulator.empty()) GTEST_SKIP() << "- is not supported on Windows";
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "in.hex", scattered(20000));
    const ProcessResult run = run_kestrin(
        {"in.hex", "-"}, dir.path(), {.stdout_to = ProcessLimits::pipe_closed_after_a_line, .timeout_seconds = 60});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "ERROR: Conversion failed with error -1\n" + write_failed("-"));
    const std::string log = read_file(dir / "log" / "vantorel.dll.log");
    EXPECT_TRUE(log.starts_with(banner()));
    EXPECT_EQ(log.find("Read "), std::string::npos);
}

// The line naming the output is cut to the 255 characters a log message holds;
// the conversion itself takes the whole path.
TEST(Kestrin, LongOutputPath) {
    // Unlike the row with paths of 300 characters, this test is run for the Windows build too,
    // with a long output name and a short input name.
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "in.hex", example);
    // The same length of directory name as in long_path, so that each part stays within the usual
    // limit for one name.
    const std::string sub(120, 'd');
    // The directories are made in advance, because the program does not create them for its
    // output.
    fs::create_directories(dir / sub / sub);
    // 120 + 1 + 120 + 1 + 60 + 5 = 307 characters, longer than the message that has to name it.
    const std::string output = sub + "/" + sub + "/" + std::string(60, 'f') + ".fbin";
    // Guards the test itself: with a shorter path nothing would be cut and the comparison of the
    // log would prove nothing. ASSERT stops here because the rest depends on it.
    ASSERT_EQ(output.size(), 307u);
    const ProcessResult run = run_kestrin({"in.hex", output}, dir.path());
    EXPECT_EQ(run.exit_code, 0);
    // The file is found under its full name, so the cut affects the message and not the path used
    // for opening.
    EXPECT_EQ(read_file(dir / output), example_fbinary());
    // 6 + 307 + 1 = 314 characters before the cut.
    const std::string wrote = "Wrote " + output + "\n";
    // After the cut, 249 characters of the path remain and the line end is lost, so the log ends
    // in the middle of a name. The cut is made before text() is applied, so the 255 do not count
    // the CR characters that Windows adds to the earlier lines.
    EXPECT_EQ(read_file(dir / "log" / "vantorel.dll.log"),
              text(banner() + example_segments + "Read 35 bytes (0 kB)\n" + wrote.substr(0, 255)));
}

// The input is linked in at the output's path while kestrin opens it, after
// any check of the path could have been made: gdb stops kestrin as it enters
// the system call that opens the output and makes the link then. The file
// that was opened must still be recognised as the input, and nothing emptied.
TEST(Kestrin, InputLinkedAtTheOutputWhileItIsOpened) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker of a sanitized kestrin does not run under gdb";
#endif
    if (!emulator.empty()) GTEST_SKIP() << "gdb follows a Linux program's system calls only";
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "in.hex", example);
    write_file(dir / "race.gdb",
               "set pagination off\n"
               "catch syscall openat\n"
               "condition 1 $_streq((char *)$rsi, \"out.fbin\")\n"
               "commands 1\n"
               "silent\n"
               "shell ln in.hex out.fbin\n"
               "delete 1\n"
               "continue\n"
               "end\n"
               "run in.hex out.fbin\n");
    const ProcessResult run =
        run_process("/usr/bin/gdb", {"-q", "-batch", "-nx", "-x", "race.gdb", program}, dir.path());
    if (run.exit_code == 127 || !fs::exists(dir / "out.fbin")) GTEST_SKIP() << "gdb could not run kestrin: " << run.err;
    EXPECT_TRUE(fs::equivalent(dir / "in.hex", dir / "out.fbin")) << "the link was not made";
    EXPECT_NE(run.out.find("exited with code 01"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("ERROR: Output file out.fbin is the input file\n"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir / "in.hex"), example) << "the input changed";
}

// The names go straight to the program as single arguments, so this tests how the program handles
// them and not the quoting of a shell.
TEST(Kestrin, PathsWithSpacesAndNonAscii) {
    TempDir dir;
    fs::create_directory(dir / "log");
    // A blank and a letter outside ASCII in the input's name.
    write_file(dir / "my firmware ü.hex", example);
    // The output's name has a different letter outside ASCII, so both paths are exercised.
    const ProcessResult run = run_kestrin({"my firmware ü.hex", "out put ß.fbin"}, dir.path());
    EXPECT_EQ(run.exit_code, 0);
    // Finding the file under exactly this name shows that the name was not converted or split on
    // its way.
    EXPECT_EQ(read_file(dir / "out put ß.fbin"), example_fbinary());
    // Windows logs the name in the system's ANSI code page, which depends on the machine.
    if (!windows) {
        // The name is expected in the log byte for byte as it was given. Only the end of the log
        // is compared, since the lines before it do not depend on the name.
        EXPECT_TRUE(read_file(dir / "log" / "vantorel.dll.log").ends_with("Wrote out put ß.fbin\n"));
    }
}

}  // namespace

namespace {

void write_standard_error(const char *text, size_t size) {
    if (write(STDERR_FILENO, text, size) != static_cast<ssize_t>(size)) std::abort();
}

// What kestrin's line code adds at exit after the library wrote `lines` on
// standard error and ended the process, in a child whose standard error is
// a file of dir (its current directory).
std::string added_at_exit(const fs::path &dir, const std::string &lines, const std::string &in) {
    const fs::path err = dir / "err.txt";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDERR_FILENO) != STDERR_FILENO || chdir(dir.c_str()) != 0) _exit(99);
        failure_watch(in.c_str(), in.c_str(), "out.fbin", "out.fbin", write_standard_error);
        // In pieces, as the library's calls write them.
        for (size_t at = 0, end; at < lines.size(); at = end) {
            end = std::min(lines.find('\n', at) + 1, lines.size());
            failure_keep(lines.data() + at, end - at);
        }
        std::exit(1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 1)
        return "(the child failed)";
    return read_file(err);
}

}  // namespace

// Codes -12 and -13 take more than 2^31 bytes or lines of input, so the
// line is tried here on the library's lines themselves; so are the lines
// that get none, and a line longer than any path.
TEST(Kestrin, OwnLineFromTheLibrarysLines) {
    struct Row {
        const char *name;
        std::string library;
        std::string added;
        std::string in = "big.hex";
    };
    const std::string long_name(100000, 'x');
    std::vector<Row> rows = {
        {"code -12", "ERROR at line 9: more than 2147483647 data bytes\nERROR: Conversion failed with error -12\n",
         "kestrin: big.hex:9: more than 2147483647 data bytes\n"},
        {"code -13",
         "ERROR after line 2147483647: more than 2147483647 lines\nERROR: Conversion failed with error -13\n",
         "kestrin: big.hex:2147483647: more than 2147483647 lines\n"},
        {"a write that failed, no line before it", "ERROR: Conversion failed with error -1\n",
         "kestrin: out.fbin: write failed\n"},
        {"an input name of 100000 characters", "ERROR: Cannot open input file " + long_name + "\n",
         "kestrin: " + long_name + ": " + std::strerror(ENAMETOOLONG) + "\n", long_name},
        {"an input name that holds an error line", "ERROR: Cannot open input file x\nERROR at line 5: code = -3\n",
         "kestrin: x\nERROR at line 5: code = -3: No such file or directory\n", "x\nERROR at line 5: code = -3"},
        {"a refusal", "ERROR: Output file out.fbin is the input file\n", ""},
        {"the log refused", "ERROR: Log file log/vantorel.dll.log is not a regular file\n", ""},
        {"a segment of more than 1 GiB",
         "ERROR at line 4: more than 1073741824 bytes in one segment\nsegment buf malloc\n", ""},
        {"a code that has no words", "ERROR at line 4: code = -5\nERROR: Conversion failed with error -5\n", ""},
        {"a warning", "WARNING: Input file big.hex has no end-of-file record; it may be cut short\n", ""},
        {"nothing", "", ""},
    };
    for (int32_t code = -1; code >= IHEX_ERROR_EOF_CHAR; --code) {
        if (ihex_error_reason(code) == nullptr) continue;
        rows.push_back({"a code",
                        "ERROR at line 12: code = " + std::to_string(code) + "\nERROR: Conversion failed with error " +
                            std::to_string(code) + "\n",
                        kestrin_line("big.hex", 12, code)});
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.library.substr(0, 80));
        TempDir dir;
        EXPECT_EQ(added_at_exit(dir.path(), row.library, row.in), row.added);
    }
}

// The library's lines reach standard error as it writes them: a run killed
// as the library ends the process, before kestrin's line, has them all.
TEST(Kestrin, KilledRunKeepsTheLibrarysLines) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker of a sanitized kestrin does not run under gdb";
#endif
    if (!emulator.empty()) GTEST_SKIP() << "gdb stops a Linux program only";
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "in.hex", lines({ihex_record(0, 0, {1, 2}), ihex_record(0x10, 0, {3}), ":00000001FE"}));
    write_file(dir / "kill.gdb",
               "set pagination off\n"
               "set breakpoint pending on\n"
               "break exit\n"
               "run in.hex out.fbin 2> err.txt\n"
               "kill\n");
    const ProcessResult run =
        run_process("/usr/bin/gdb", {"-q", "-batch", "-nx", "-x", "kill.gdb", program}, dir.path());
    if (run.exit_code == 127 || !fs::exists(dir / "err.txt")) GTEST_SKIP() << "gdb could not run kestrin: " << run.err;
    EXPECT_NE(run.out.find("Breakpoint 1"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("exited with code"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir / "err.txt"), "ERROR at line 3: code = -9\nERROR: Conversion failed with error -9\n");
}
