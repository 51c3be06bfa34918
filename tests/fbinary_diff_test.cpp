// fbinary diff and fbinary sum end to end, and the command line that every
// fbinary command shares (-h, --help, --version, --, options before
// operands).
//
// The program under test is this build's fbinary, or the one that
// FBINARY_PROGRAM names, run through FBINARY_EMULATOR when that is set: the
// Windows build under wine, whose console text ends lines with "\r\n".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Reads one setting with a fallback. The result is a std::string copy, so it does not depend on
// the buffer behind getenv, which a later change of the environment may overwrite.
std::string environment(const char *name, const char *otherwise) {
    const char *value = std::getenv(name);
    // A variable that is set but empty counts as unset, so FBINARY_EMULATOR= means a direct run
    // and not a command without a name. The null test has to come first, because getenv returns
    // null for a name that is not set.
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// The namespace constants of this file are initialised from top to bottom before main starts the
// tests, so the environment is read once per test process. A constant may therefore build on the
// ones above it, as example does on first and second, but not on one further down.
const std::string program = environment("FBINARY_PROGRAM", FBINARY_PATH);
// Empty means that the program is run directly. run_fbinary and text() both branch on this, and
// the tests that need a shell, a pipe in the file system or ulimit skip themselves when it is set.
const std::string emulator = environment("FBINARY_EMULATOR", "");

// Builds the command from the inside out: the program, then the emulator around it, then a shell
// around both when standard output goes to a file. With an emulator named wine and stdout_to
// "/dev/full", the arguments {"sum", "a.fbin"} end as: /bin/sh -c SCRIPT wine PROGRAM sum a.fbin.
// args is taken by value, so the insertions do not reach the caller's table row.
ProcessResult run_fbinary(std::vector<std::string> args, const fs::path &cwd, const char *stdout_to = nullptr,
                          const ProcessLimits &limits = {}) {
    std::string run_with = program;
    // This step must come before the shell is added. The program becomes the first argument of the
    // emulator; in the other order the emulator would be told to start /bin/sh.
    if (!emulator.empty()) {
        args.insert(args.begin(), run_with);
        run_with = emulator;
    }
    // After -c SCRIPT the shell takes the next argument as $0 and the rest as "$@", so the quoted
    // form hands on arguments with spaces or a leading dash unchanged. exec replaces the shell,
    // which makes the exit code the program's own. stdout_to is pasted into the script without
    // quotes and so has to be a plain word for the shell.
    if (stdout_to != nullptr) {
        args.insert(args.begin(), {"-c", std::string("exec \"$0\" \"$@\" >") + stdout_to, run_with});
        run_with = "/bin/sh";
    }
    // run_emulated is for the case where the emulator itself is the process started. With the
    // shell in front, the process started is /bin/sh, so run_process takes it even when an
    // emulator is set.
    if (stdout_to == nullptr && !emulator.empty()) return run_emulated(run_with, args, cwd, limits);
    return run_process(run_with, args, cwd, limits);
}

// Console text as the platform writes it.
std::string text(const std::string &lines) {
    // A direct run needs no change. Under the emulator "a\nb\n" becomes "a\r\nb\r\n". The input
    // must use bare '\n', since a "\r\n" in it would come out as "\r\r\n". Expected to-ihex
    // records are compared without this call, because their bytes do not depend on the platform.
    if (emulator.empty()) return lines;
    std::string stored;
    for (char c : lines) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

// Writes the low byte first by shifting, so the result is the same whatever the byte order of the
// host: 0x100 gives 00 01 00 00. The cast keeps the low 8 bits of each shifted value.
std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// One segment record; the length is the data's, so give an even number of bytes.
std::string record(uint32_t address, const Bytes &data) {
    // A record is a 12-byte head (the number 1, the address, the length, 4 bytes each) and then
    // the data. record(0, first) is 12 + 0x20 = 0x2c bytes, which is why so many expected messages
    // name offset 0x2c. Nothing is checked or padded here: the rows for malformed files pass 3
    // bytes or none on purpose.
    return le32(1) + le32(address) + le32(static_cast<uint32_t>(data.size())) + std::string(data.begin(), data.end());
}

// The length is that of the std::string, so bytes such as 0xff pass through. A literal with a zero
// byte inside would be cut at that byte when it is converted to the parameter, so write such data
// as a Bytes list.
Bytes text_bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

// Changes a copy and leaves the length as it is. at + part.size() must not exceed b.size(): there
// is no bounds check, and the vector does not grow.
Bytes with(Bytes b, size_t at, const Bytes &part) {
    for (size_t i = 0; i < part.size(); ++i) b[at + i] = part[i];
    return b;
}

// The Help test compares the start of the help output with this text byte for byte, so a change to
// a command's synopsis in the program, even in its spacing or order, needs the same change here.
const std::string usage =
    "Usage: fbinary list [--log LOG] FILE\n"
    "       fbinary check [--log LOG] FILE\n"
    "       fbinary to-ihex [--record-size 16|32] [--log LOG] FILE [OUT]\n"
    "       fbinary diff [--segments] A B\n"
    "       fbinary sum [--log LOG] FILE\n"
    "       fbinary -h | --help | --version\n";

// A usage mistake as GNU tools report one.
std::string usage_mistake(const std::string &what) {
    // The rows that expect this text also expect exit code 2, whichever command they run. Messages
    // about a file's content do not use it, as they have no second line that points to --help.
    return "fbinary: " + what + "\nTry 'fbinary --help' for more information.\n";
}

// Expected when standard output is /dev/full, where writes fail for lack of space. The exit code
// is then 1, for diff too, even if the images are the same: a result that could not be printed
// must not end in 0.
const std::string write_failed = "fbinary: standard output: write failed\n";
// The column heads that sum prints even for an empty file, followed by one line per segment and
// the image line. The rows append their lines to it.
const std::string sum_head = "segment  address     length      crc32\n";

// 0x20 bytes at 0 and 4 at 0x100 (the last a pad byte, as kestrin writes 3).
const Bytes first = counting(0x20);
// The last byte is 0xff so that the same four bytes can stand for 3 bytes with a pad or for 4
// bytes of data. Without a log the tests expect 4 bytes here; against a HEX file that gives 80 81
// 82 they expect 3.
const Bytes second = {0x80, 0x81, 0x82, 0xFF};
// Two segments, 0x24 bytes of data, 0x3c bytes of file: the second head is at 12 + 0x20 = 0x2c and
// the end at 0x2c + 12 + 4 = 0x3c. Messages about something appended to example therefore name
// segment 2 at offset 0x3c.
const std::string example = record(0, first) + record(0x100, second);

// The log of a finished conversion into a.fbin: the segment lines, then the
// closing lines with the sum of their lengths.
std::string finished_log(const std::string &segments, unsigned bytes) {
    // The kB figure is rounded to the nearest 1024 bytes by adding half of that before the
    // division: 9 bytes give 0 kB, 512 give 1 kB. segments has to end with a newline, and bytes is
    // the sum of the real lengths, pads not counted, so 9 for a segment stored as 10 bytes.
    return segments + "Read " + std::to_string(bytes) + " bytes (" + std::to_string((bytes + 512) / 1024) +
           " kB)\nWrote a.fbin\n";
}

// "123456789" whose CRC-32 is the check value 0xcbf43926, with its pad.
const Bytes check_text = text_bytes("123456789\xff");
// The log says 0x9 where the file's head says 0xa. That odd length is what marks the tenth byte,
// 0xff, as a pad: with this log sum is expected to print the checksum of nine bytes, and without
// it that of ten.
const std::string check_log = finished_log("[Segment][0]: 0x8000000, 0x9 (0 kB) offset=0x0\n", 9);

// One run of fbinary and all that it must leave behind. The rows use designated initialisers,
// which C++ accepts only in the order of the declarations, so a new field with a default can go
// anywhere but existing ones cannot be reordered without touching the rows.
struct Case {
    const char *name;
    // The file is written even when this is empty, so a row that leaves it out has an empty a.fbin
    // and not a missing one. The rows for missing files use other names, such as none.fbin.
    std::string a = {};             // written to a.fbin
    std::string b = {};             // written to b.fbin
    std::vector<std::string> args;  // after the program name
    // Has no default of its own; a row that left it out would silently expect 0.
    int exit_code;
    // Written with '\n' line ends. The test turns them into the platform's with text(), unless
    // bytes is set.
    std::string out;
    std::string err;
    // When this is empty, the log directory is not made either, so a row that passes --log
    // log/conv.log must fill it in.
    std::string log = {};             // written to log/conv.log, when not empty
    // What the program prints then goes past the capture, so a row that sets this has to expect an
    // empty out.
    const char *stdout_to = nullptr;  // a file standard output goes to instead
    // Runs after a.fbin, b.fbin and the log are written and before fbinary starts, with the row's
    // directory as its argument. That order lets a row copy a.fbin to an awkward name such as
    // "-a.fbin" or "--".
    std::function<void(const fs::path &)> setup = nullptr;
    // Set it for a row that prints records on standard output. With text() the comparison under
    // the emulator would expect a '\r' that to-ihex does not write.
    bool bytes = false;  // out is to-ihex's records, the same bytes on every system
};

// An Intel HEX file beside the images, known by its first byte, not its name.
std::function<void(const fs::path &)> hex_file(const std::vector<std::string> &records, const char *name = "fw.hex") {
    // The text is built now and captured by value, since the returned function is called long
    // after records is gone. name is captured as a bare pointer, so it has to be a string literal
    // or something that lives as long as the table. The local variable hides the function text()
    // inside this function.
    std::string text = lines(records);
    return [text, name](const fs::path &d) { write_file(d / name, text); };
}

// The Intel HEX end-of-file record: no data, address 0, type 01. Its checksum is the two's
// complement of the sum of the bytes before it, 0x100 - 0x01 = 0xff.
const std::string eof = ":00000001FF";

// The record with its checksum off by one.
std::string bad_checksum(std::string record) {
    // Replaces the last hex digit, the low one of the checksum, by '0', or by '1' when it was '0'
    // already. The result is still a hex digit and differs from the old one, so the reader has to
    // report a checksum mismatch and not a bad digit. ":0301000080818279" becomes
    // ":0301000080818270". Pass the record without its line end and not empty, as the last
    // character is what changes.
    record.back() = record.back() == '0' ? '1' : '0';
    return record;
}

// The exit codes in the rows follow one scheme. diff gives 0 when the images agree (and the
// segments, with --segments), 1 when they differ and 2 when it cannot use an input. sum, list and
// check give 1 for an input they cannot use. A usage mistake gives 2 for whichever command, and a
// failed write gives 1. When an input is refused, out is empty: the error comes before any part of
// a result is printed.
const std::vector<Case> &cases() {
    // Offsets in the expected messages are sums of record sizes, 12 bytes of head plus the data.
    // After a segment of 2 bytes the next head is at 0xe, after one of 8 bytes that started at 0xe
    // it is at 0xe + 12 + 8 = 0x22, and after first it is at 0x2c. A row that changes the length
    // of a segment has to move the offsets of the later ones, in its log as well as in its
    // message.
    static const std::vector<Case> table = {
        // diff: each kind of difference, sorted by address
        {.name = "the same file",
         .a = example,
         .b = example,
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 0,
         .out = "same image: 0x24 bytes\n",
         .err = ""},
        {.name = "a segment only in A",
         .a = example,
         .b = record(0, first),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in A  0x00000100  0x00000103  0x4 bytes: 80 81 82 ff\n"
                "images differ: 0x4 bytes only in A, 0x0 only in B, 0x0 different, 0x20 the same\n",
         .err = ""},
        {.name = "a range only in B, too long to show",
         .a = record(0x100, second),
         .b = record(0x100, second) + record(0x8000, counting(0x1000)),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in B  0x00008000  0x00008fff  0x1000 bytes\n"
                "images differ: 0x0 bytes only in A, 0x1000 only in B, 0x0 different, 0x4 the same\n",
         .err = ""},
        {.name = "different bytes: adjacent ones join, a byte the same parts them",
         .a = record(0, first),
         .b = record(0, with(first, 4, {0xA4, 0xA5, 0x06, 0xA7})),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000004  0x00000005  0x2 bytes: A 04 05, B a4 a5\n"
                "different  0x00000007  0x00000007  0x1 bytes: A 07, B a7\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x3 different, 0x1d the same\n",
         .err = ""},
        {.name = "8 different bytes are shown, 9 are not",
         .a = record(0, first),
         .b = record(0, with(first, 0, Bytes(8, 0xEE))),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000000  0x00000007  0x8 bytes: A 00 01 02 03 04 05 06 07, B ee ee ee ee ee ee ee ee\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x8 different, 0x18 the same\n",
         .err = ""},
        {.name = "9 different bytes",
         .a = record(0, first),
         .b = record(0, with(first, 0x10, Bytes(9, 0xEE))),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000010  0x00000018  0x9 bytes\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x9 different, 0x17 the same\n",
         .err = ""},
        {.name = "all three kinds, in address order",
         .a = record(0x300, {1, 2}) + record(0x100, {5, 6}),
         .b = record(0x200, {3, 4}) + record(0x100, {5, 7}),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000101  0x00000101  0x1 bytes: A 06, B 07\n"
                "only in B  0x00000200  0x00000201  0x2 bytes: 03 04\n"
                "only in A  0x00000300  0x00000301  0x2 bytes: 01 02\n"
                "images differ: 0x2 bytes only in A, 0x2 only in B, 0x1 different, 0x1 the same\n",
         .err = ""},
        // Where segments overlap the later one's bytes count.
        {.name = "an overlap replaced: the later segment wins",
         .a = record(0, first) + record(4, {0xAA, 0xBB}),
         .b = record(0, with(first, 4, {0xAA, 0xBB})),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 0,
         .out = "same image: 0x20 bytes\n",
         .err = ""},
        {.name = "an overlap replaced: the earlier segment is hidden",
         .a = record(4, {0xAA, 0xBB}) + record(0, first),
         .b = record(0, with(first, 4, {0xAA, 0xBB})),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000004  0x00000005  0x2 bytes: A 04 05, B aa bb\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x2 different, 0x1e the same\n",
         .err = ""},
        {.name = "a segment inside another splits it; the ranges join across the pieces",
         .a = record(0x10, counting(0x20)) + record(0x18, {0xCC, 0xCC}),
         .b = "",
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in A  0x00000010  0x0000002f  0x20 bytes\n"
                "images differ: 0x20 bytes only in A, 0x0 only in B, 0x0 different, 0x0 the same\n",
         .err = ""},
        // Layout alone is no difference, unless asked for.
        {.name = "one segment of 32 bytes equals two of 16",
         .a = record(0, first),
         .b = record(0, counting(16)) + record(16, counting(16, 16)),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 0,
         .out = "same image: 0x20 bytes\n",
         .err = ""},
        {.name = "--segments: one segment of 32 bytes and two of 16",
         .a = record(0, first),
         .b = record(0, counting(16)) + record(16, counting(16, 16)),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in B  segment 0  0x00000000  0x0000000f  0x10 bytes\n"
                "only in A  segment 0  0x00000000  0x0000001f  0x20 bytes\n"
                "only in B  segment 1  0x00000010  0x0000001f  0x10 bytes\n"
                "same image: 0x20 bytes\n"
                "segments differ: 1 only in A, 2 only in B\n",
         .err = ""},
        {.name = "--segments: the same segments in another order",
         .a = example,
         .b = record(0x100, second) + record(0, first),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "same image: 0x24 bytes\nsegments differ: the same ones in another order from segment 0\n",
         .err = ""},
        {.name = "--segments: the same layout",
         .a = example,
         .b = record(0, first) + record(0x100, {0x80, 0, 0, 0}),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000101  0x00000103  0x3 bytes: A 81 82 ff, B 00 00 00\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x3 different, 0x21 the same\n"
                "same segments: 2\n",
         .err = ""},
        {.name = "--segments: a repeated segment is counted as often as it is there",
         .a = record(0x40, {1, 2}) + record(0x40, {1, 2}),
         .b = record(0x40, {1, 2}),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in A  segment 1  0x00000040  0x00000041  0x2 bytes\n"
                "same image: 0x2 bytes\n"
                "segments differ: 1 only in A, 0 only in B\n",
         .err = ""},
        // The pad byte is data: without a log the file cannot tell.
        {.name = "a pad byte counts as data",
         .a = record(0x100, second),
         .b = record(0x100, {0x80, 0x81, 0x82, 0x00}),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000103  0x00000103  0x1 bytes: A ff, B 00\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x1 different, 0x3 the same\n",
         .err = ""},
        // Gaps of almost 4 GiB cost nothing, and the top address prints.
        {.name = "huge gaps",
         .a = record(0, {1, 2}) + record(0xFFFFFF00, counting(0x100)),
         .b = record(0, {1, 3}) + record(0xFFFFFF00, with(counting(0x100), 0xFF, {0x00})),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "different  0x00000001  0x00000001  0x1 bytes: A 02, B 03\n"
                "different  0xffffffff  0xffffffff  0x1 bytes: A ff, B 00\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x2 different, 0x100 the same\n"
                "same segments: 2\n",
         .err = ""},
        {.name = "a segment at the top and one at 0",
         .a = record(0xFFFFFFF0, counting(0x10)),
         .b = record(0, counting(0x10)),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in B  0x00000000  0x0000000f  0x10 bytes\n"
                "only in A  0xfffffff0  0xffffffff  0x10 bytes\n"
                "images differ: 0x10 bytes only in A, 0x10 only in B, 0x0 different, 0x0 the same\n",
         .err = ""},
        // The pad past 0xffffffff has no address: it is no byte of the image.
        {.name = "a pad byte past the top is no data",
         .a = record(0xFFFFFFFF, {0xAB, 0xFF}),
         .b = record(0xFFFFFFFE, {0x00, 0xAB}),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in B  0xfffffffe  0xfffffffe  0x1 bytes: 00\n"
                "images differ: 0x0 bytes only in A, 0x1 only in B, 0x0 different, 0x1 the same\n",
         .err = ""},
        {.name = "two empty files",
         .a = "",
         .b = "",
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 0,
         .out = "same image: 0x0 bytes\nsame segments: 0\n",
         .err = ""},
        {.name = "a file against itself",
         .a = example,
         .args = {"diff", "--segments", "a.fbin", "./a.fbin"},
         .exit_code = 0,
         .out = "same image: 0x24 bytes\nsame segments: 2\n",
         .err = ""},
        // diff: files that check refuses, and a full standard output
        {.name = "diff of a malformed A",
         .a = record(0, first) + record(0x100, {1, 2, 3}),
         .b = example,
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: a.fbin: segment 1 at offset 0x2c: odd length 0x3\n"},
        {.name = "diff of a malformed B",
         .a = example,
         .b = example + le32(1),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: b.fbin: segment 2 at offset 0x3c: the head is cut short (4 of 12 bytes before the end of "
                "the file)\n"},
        {.name = "diff of a head that claims 4 GiB",
         .a = example,
         .b = le32(1) + le32(0) + le32(0xFFFFFFFE) + "ab",
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: b.fbin: segment 0 at offset 0x0: length 0xfffffffe runs past the end of the file (0x2 "
                "bytes of data from offset 0xc)\n"},
        {.name = "diff of a missing file",
         .a = example,
         .args = {"diff", "a.fbin", "none.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: none.fbin: cannot open: No such file or directory\n"},
        {.name = "diff of a directory",
         .a = example,
         .args = {"diff", "sub", "a.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: sub: is a directory\n",
         .setup = [](const fs::path &d) { fs::create_directory(d / "sub"); }},
        {.name = "diff into a full standard output",
         .a = example,
         .b = record(0, first),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "",
         .err = write_failed,
         .stdout_to = "/dev/full"},
        {.name = "diff of the same images into a full standard output",
         .a = example,
         .b = example,
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "",
         .err = write_failed,
         .stdout_to = "/dev/full"},
        // sum
        {.name = "sum: the check value, with the real length from the log",
         .a = record(0x08000000, check_text),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0x08000000  0x00000009  0xcbf43926\n"
                           "image: 0x9 bytes in address order, crc32 0xcbf43926\n",
         .err = "",
         .log = check_log},
        {.name = "sum: without a log the pad byte counts",
         .a = record(0x08000000, check_text),
         .args = {"sum", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0x08000000  0x0000000a  0x2dc671c4\n"
                           "image: 0xa bytes in address order, crc32 0x2dc671c4\n",
         .err = ""},
        // The image: "123456789" once the later segments have replaced the
        // earlier bytes, in address order whatever the file order, gaps
        // skipped. The segments' CRCs are those of "9", "12xx5678" and "34".
        {.name = "sum: the image in address order, overlaps replaced, gaps skipped",
         .a = record(0xFFFFFF00, text_bytes("9\xff")) + record(0x100, text_bytes("12xx5678")) +
              record(0x102, text_bytes("34")),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0xffffff00  0x00000001  0x8d076785\n"
                           "      1  0x00000100  0x00000008  0x627c9548\n"
                           "      2  0x00000102  0x00000002  0x9406837a\n"
                           "image: 0x9 bytes in address order, crc32 0xcbf43926\n",
         .err = "",
         .log = finished_log("[Segment][0]: 0xffffff00, 0x1 (0 kB) offset=0x0\n[Segment][1]: 0x100, 0x8 (0 kB) "
                             "offset=0xe\n[Segment][2]: 0x102, 0x2 (0 kB) offset=0x22\n",
                             11)},
        // Segments in address order, each at or past the end of the one
        // before, are read as they come; any other file is held. The two
        // ways meet at these rows, and print the same.
        {.name = "sum: segments end to start, in address order, with a log",
         .a = record(0x08000000, text_bytes("1234")) + record(0x08000004, text_bytes("56789\xff")),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0x08000000  0x00000004  0x9be3e0a3\n"
                           "      1  0x08000004  0x00000005  0x131da070\n"
                           "image: 0x9 bytes in address order, crc32 0xcbf43926\n",
         .err = "",
         .log = finished_log("[Segment][0]: 0x8000000, 0x4 (0 kB) offset=0x0\n"
                             "[Segment][1]: 0x8000004, 0x5 (0 kB) offset=0x10\n",
                             9)},
        {.name = "sum: a pad byte under the next segment's first byte, without a log",
         .a = record(0x100, text_bytes("123\xff")) + record(0x103, text_bytes("45")),
         .args = {"sum", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0x00000100  0x00000004  0x9755fb9b\n"
                           "      1  0x00000103  0x00000002  0xac40252b\n"
                           "image: 0x5 bytes in address order, crc32 0xcbf53a1c\n",
         .err = ""},
        {.name = "sum: the same, with the log's real lengths, which do not overlap",
         .a = record(0x100, text_bytes("123\xff")) + record(0x103, text_bytes("45")),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0x00000100  0x00000003  0x884863d2\n"
                           "      1  0x00000103  0x00000002  0xac40252b\n"
                           "image: 0x5 bytes in address order, crc32 0xcbf53a1c\n",
         .err = "",
         .log = finished_log("[Segment][0]: 0x100, 0x3 (0 kB) offset=0x0\n"
                             "[Segment][1]: 0x103, 0x2 (0 kB) offset=0x10\n",
                             5)},
        {.name = "sum: a log that does not fit a file in address order",
         .a = record(0x100, {1, 2}) + record(0x200, {3, 4}),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: segment 1 at offset 0xe (0x200, 0x2) does not match its log's segment 1 at offset "
                "0xe (0x300, 0x2)\n",
         .log = finished_log("[Segment][0]: 0x100, 0x2 (0 kB) offset=0x0\n"
                             "[Segment][1]: 0x300, 0x2 (0 kB) offset=0xe\n",
                             4)},
        {.name = "diff: a segment back below the last, after some in order",
         .a = record(0, {1, 2}) + record(4, {3, 4}) + record(2, {9, 9}),
         .b = record(0, {1, 2, 9, 9, 3, 4}),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in A  segment 0  0x00000000  0x00000001  0x2 bytes\n"
                "only in B  segment 0  0x00000000  0x00000005  0x6 bytes\n"
                "only in A  segment 2  0x00000002  0x00000003  0x2 bytes\n"
                "only in A  segment 1  0x00000004  0x00000005  0x2 bytes\n"
                "same image: 0x6 bytes\n"
                "segments differ: 3 only in A, 1 only in B\n",
         .err = ""},
        {.name = "diff --segments: both in address order, a segment more in B",
         .a = record(0, {1, 2}) + record(8, {5, 6}),
         .b = record(0, {1, 2}) + record(4, {3, 4}) + record(8, {5, 6}),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 1,
         .out = "only in B  0x00000004  0x00000005  0x2 bytes: 03 04\n"
                "only in B  segment 1  0x00000004  0x00000005  0x2 bytes\n"
                "images differ: 0x0 bytes only in A, 0x2 only in B, 0x0 different, 0x4 the same\n"
                "segments differ: 0 only in A, 1 only in B\n",
         .err = ""},
        {.name = "diff --segments: both in address order, the same segments",
         .a = record(0, {1, 2}) + record(2, {3, 4}) + record(0xFFFFFFFF, {5, 0xFF}),
         .b = record(0, {1, 2}) + record(2, {3, 4}) + record(0xFFFFFFFF, {5, 0xFF}),
         .args = {"diff", "--segments", "a.fbin", "b.fbin"},
         .exit_code = 0,
         .out = "same image: 0x5 bytes\nsame segments: 3\n",
         .err = ""},
        {.name = "diff: in address order, then a head cut short",
         .a = example,
         .b = example + le32(1) + le32(0x200),
         .args = {"diff", "a.fbin", "b.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: b.fbin: segment 2 at offset 0x3c: the head is cut short (8 of 12 bytes before the end of "
                "the file)\n"},
        {.name = "sum: in address order, then a pad past the top that is no pad",
         .a = example + record(0xFFFFFFFF, {5, 6}),
         .args = {"sum", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: segment 2 at offset 0x3c: address 0xffffffff with length 0x2 runs past address "
                "0xffffffff\n"},
        {.name = "sum of an empty file",
         .a = "",
         .args = {"sum", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "image: 0x0 bytes in address order, crc32 0x00000000\n",
         .err = ""},
        {.name = "sum: a pad byte past the top is no data",
         .a = record(0xFFFFFFFF, {0x31, 0xFF}),
         .args = {"sum", "a.fbin"},
         .exit_code = 0,
         .out = sum_head + "      0  0xffffffff  0x00000001  0x83dcefb7\n"
                           "image: 0x1 bytes in address order, crc32 0x83dcefb7\n",
         .err = ""},
        {.name = "sum of a malformed file",
         .a = record(0, first) + record(0x40, {}),
         .args = {"sum", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: segment 1 at offset 0x2c: length 0, a segment without data\n"},
        {.name = "sum: a log whose segments are not the file's",
         .a = example,
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: segment 1 at offset 0x2c (0x100, 0x4) does not match its log's segment 1 at offset "
                "0x2c (0x200, 0x3)\n",
         .log = finished_log("[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x200, 0x3 (0 kB) offset=0x2c\n",
                             35)},
        {.name = "sum: a log that calls a data byte the pad",
         .a = record(0x100, {1, 2}),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: segment 0 at offset 0x0 ends in 0x02, where the odd length of its log puts the pad "
                "0xff\n",
         .log = finished_log("[Segment][0]: 0x100, 0x1 (0 kB) offset=0x0\n", 1)},
        {.name = "sum: a log with a segment too many",
         .a = record(0x100, {1, 2}),
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: incomplete: its log's segment 1 at offset 0xe (0x200, 0x2) is missing\n",
         .log = finished_log("[Segment][0]: 0x100, 0x2 (0 kB) offset=0x0\n[Segment][1]: 0x200, 0x2 (0 kB) offset=0xe\n",
                             4)},
        {.name = "sum: a log too short",
         .a = example,
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: a.fbin: has more after the last segment of its log: segment 1 at offset 0x2c\n",
         .log = finished_log("[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n", 32)},
        {.name = "sum: the log of a failed run",
         .a = example,
         .args = {"sum", "--log", "log/conv.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: log/conv.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the conversion failed "
                "or was cut off\n",
         .log = "[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n"},
        {.name = "sum: a missing log",
         .a = example,
         .args = {"sum", "--log", "none.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: none.log: cannot open: No such file or directory\n"},
        {.name = "sum into a full standard output",
         .a = example,
         .args = {"sum", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = write_failed,
         .stdout_to = "/dev/full"},
        // An Intel HEX file against an image: the HEX file gives the real
        // lengths, so a pad byte of the image is none of its data.
        {.name = "HEX against its image: the pad byte is no difference",
         .a = record(0x100, second),
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 0,
         .out = "same image: 0x3 bytes\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof})},
        {.name = "an image against its HEX file, with the segments",
         .a = example,
         .args = {"diff", "--segments", "a.fbin", "fw.hex"},
         .exit_code = 0,
         .out = "same image: 0x23 bytes\nsame segments: 2\n",
         .err = "",
         .setup = hex_file({ihex_record(0, 0, counting(16)), ihex_record(0x10, 0, counting(16, 16)),
                            ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof})},
        {.name = "HEX: a pad byte that hides an earlier byte in the image is no data either",
         .a = record(0x100, {1, 2, 3, 4}) + record(0xFF, {7, 0xFF}),
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 0,
         .out = "same image: 0x5 bytes\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {1, 2, 3, 4}), ihex_record(0xFF, 0, {7}), eof})},
        {.name = "HEX: two overlapping records, the later one's bytes in both",
         .a = record(0x100, {1, 9, 9, 0xFF}),
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 0,
         .out = "same image: 0x3 bytes\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {1, 2, 3}), ihex_record(0x101, 0, {9, 9}), eof})},
        {.name = "HEX: two overlapping records are two segments",
         .a = record(0x100, {1, 9, 9, 0xFF}),
         .args = {"diff", "--segments", "fw.hex", "a.fbin"},
         .exit_code = 1,
         .out = "only in A  segment 1  0x00000101  0x00000102  0x2 bytes\n"
                "same image: 0x3 bytes\nsegments differ: 1 only in A, 0 only in B\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {1, 2, 3}), ihex_record(0x101, 0, {9, 9}), eof})},
        {.name = "HEX: a one-byte change",
         .a = record(0x100, {0x80, 0x99, 0x82, 0xFF}),
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 1,
         .out = "different  0x00000101  0x00000101  0x1 bytes: A 81, B 99\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x1 different, 0x2 the same\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof})},
        {.name = "HEX: an 0xff of the image where the HEX file has data is data",
         .a = record(0x100, second),
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 1,
         .out = "different  0x00000103  0x00000103  0x1 bytes: A 83, B ff\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x1 different, 0x3 the same\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {0x80, 0x81, 0x82, 0x83}), eof})},
        {.name = "HEX: a record missing",
         .a = example,
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 1,
         .out = "only in B  0x00000010  0x0000001f  0x10 bytes\n"
                "images differ: 0x0 bytes only in A, 0x10 only in B, 0x0 different, 0x13 the same\n",
         .err = "",
         .setup = hex_file({ihex_record(0, 0, counting(16)), ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof})},
        // Where the HEX file has no byte, the last 0xff of a segment may be its pad.
        {.name = "HEX: a segment more in the image, its last 0xff a pad",
         .a = record(0x100, second) + record(0x200, {0x11, 0xFF}),
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 1,
         .out = "only in B  0x00000200  0x00000200  0x1 bytes: 11\n"
                "images differ: 0x0 bytes only in A, 0x1 only in B, 0x0 different, 0x3 the same\n",
         .err = "",
         .setup = hex_file({ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof})},
        {.name = "two HEX files",
         .args = {"diff", "one.hex", "two.hex"},
         .exit_code = 1,
         .out = "different  0x00000102  0x00000102  0x1 bytes: A 82, B ff\n"
                "images differ: 0x0 bytes only in A, 0x0 only in B, 0x1 different, 0x2 the same\n",
         .err = "",
         .setup =
             [](const fs::path &d) {
                 // hex_file returns a function, which is called at once on the row's directory,
                 // because setup holds a single function and this row needs two files.
                 hex_file({ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof}, "one.hex")(d);
                 // The same address holds 0x82 in one file and 0xff in the other. Both sides give
                 // real lengths, so the 0xff is expected as a different byte and is not dropped as
                 // a pad.
                 hex_file({ihex_record(0x100, 0, {0x80, 0x81, 0xFF}), eof}, "two.hex")(d);
             }},
        {.name = "HEX of nothing but the end-of-file record, against an empty image",
         .args = {"diff", "--segments", "fw.hex", "a.fbin"},
         .exit_code = 0,
         .out = "same image: 0x0 bytes\nsame segments: 0\n",
         .err = "",
         .setup = hex_file({eof})},
        {.name = "sum of a HEX file: the real lengths",
         .args = {"sum", "fw.hex"},
         .exit_code = 0,
         .out = sum_head + "      0  0x08000000  0x00000009  0xcbf43926\n"
                           "      1  0x08000100  0x00000001  0x83dcefb7\n"
                           "image: 0xa bytes in address order, crc32 0x511a9e73\n",
         .err = "",
         .setup = hex_file({ihex_record(0, 4, {0x08, 0x00}), ihex_record(0, 0, text_bytes("123456789")),
                            ihex_record(0x100, 0, text_bytes("1")), eof})},
        {.name = "list of a HEX file: the segments the converter writes",
         .args = {"list", "fw.hex"},
         .exit_code = 0,
         .out = "segment  offset      address     length      last\n"
                "      0  0x00000000  0x08000000  0x0000000a  0x08000009\n"
                "      1  0x00000016  0x08000100  0x00000002  0x08000101\n"
                "total: 2 segments, 0xc bytes of data and pad, file 0x24 bytes\n",
         .err = "",
         .setup = hex_file({ihex_record(0, 4, {0x08, 0x00}), ihex_record(0, 0, text_bytes("123456789")),
                            ihex_record(0x100, 0, text_bytes("1")), eof})},
        {.name = "a HEX file takes no log",
         .args = {"sum", "--log", "log/conv.log", "fw.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: fw.hex: is an Intel HEX file, whose records give the real lengths: it takes no --log "
                "log/conv.log\n",
         .log = check_log,
         .setup = hex_file({eof})},
        {.name = "list of a HEX file takes no log either",
         .args = {"list", "--log", "log/conv.log", "fw.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: fw.hex: is an Intel HEX file, whose records give the real lengths: it takes no --log "
                "log/conv.log\n",
         .log = check_log,
         .setup = hex_file({eof})},
        // A HEX file that the converter refuses: the line it names, and why.
        {.name = "diff of a HEX file with a bad checksum",
         .a = example,
         .args = {"diff", "fw.hex", "a.fbin"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: fw.hex:3: checksum mismatch\n",
         .setup = hex_file({ihex_record(0, 0, counting(16)), ihex_record(0x10, 0, counting(16, 16)),
                            bad_checksum(ihex_record(0x100, 0, {0x80, 0x81, 0x82})), eof})},
        {.name = "sum of a HEX file with a bad checksum",
         .args = {"sum", "fw.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: fw.hex:2: checksum mismatch\n",
         .setup = hex_file({ihex_record(0, 0, counting(16)), bad_checksum(ihex_record(0x10, 0, counting(16))), eof})},
        {.name = "list of a HEX file with a line that is no record",
         .args = {"list", "fw.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: fw.hex:2: no start code ':' at the start of the line\n",
         .setup = hex_file({ihex_record(0, 0, {1}), "", eof})},
        {.name = "a HEX file with a bad digit",
         .a = example,
         .args = {"diff", "a.fbin", "fw.hex"},
         .exit_code = 2,
         .out = "",
         .err = "fbinary: fw.hex:1: not a hex digit\n",
         .setup = hex_file({":0100000G41BE", eof})},
        {.name = "a HEX file of records joined on one line",
         .args = {"sum", "fw.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: fw.hex:1: a start code ':' after the checksum (records joined on one line?)\n",
         .setup = hex_file({ihex_record(0, 0, {1}) + ihex_record(1, 0, {2}), eof})},
        {.name = "a HEX file with data past the top",
         .args = {"sum", "fw.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: fw.hex:2: data runs past address 0xffffffff\n",
         .setup = hex_file({ihex_record(0, 4, {0xFF, 0xFF}), ihex_record(0xFFF8, 0, counting(16)), eof})},
        // The command line
        {.name = "--version",
         .args = {"--version"},
         .exit_code = 0,
         .out = "fbinary (Vantorel) " FBINARY_VERSION "\n"
                "Copyright (c) 2026 the Vantorel authors\n"
                "License MIT: the file LICENSE that comes with it.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
         .err = ""},
        {.name = "--version with more",
         .args = {"--version", "list"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("extra operand 'list'")},
        {.name = "-- ends the options",
         .a = example,
         .b = example,
         .args = {"diff", "--segments", "--", "-a.fbin", "b.fbin"},
         .exit_code = 0,
         .out = "same image: 0x24 bytes\nsame segments: 2\n",
         .err = "",
         .setup = [](const fs::path &d) { fs::copy_file(d / "a.fbin", d / "-a.fbin"); }},
        {.name = "-- before a file named --",
         .a = example,
         .args = {"check", "--", "--"},
         .exit_code = 0,
         .out = "--: well formed: 2 segments, 0x3c bytes\n--: but with no trailer, a file cut at a segment boundary is "
                "well formed too; check --log LOG tells whether it is whole\n",
         .err = "",
         .setup = [](const fs::path &d) { fs::copy_file(d / "a.fbin", d / "--"); }},
        {.name = "a name that begins with - is an option without --",
         .a = example,
         .args = {"diff", "-a.fbin", "b.fbin"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("invalid option -- 'a'"),
         .setup = [](const fs::path &d) { fs::copy_file(d / "a.fbin", d / "-a.fbin"); }},
        {.name = "an option after the operands",
         .a = example,
         .b = example,
         .args = {"diff", "a.fbin", "b.fbin", "--segments"},
         .exit_code = 0,
         .out = "same image: 0x24 bytes\nsame segments: 2\n",
         .err = ""},
        {.name = "- alone is standard input, here the null device: an empty image",
         .args = {"check", "-"},
         .exit_code = 0,
         .out = "standard input: well formed: 0 segments, 0x0 bytes\nstandard input: but with no trailer, a file cut "
                "at a segment boundary is well formed too; check --log LOG tells whether it is whole\n",
         .err = "",
         .setup = [](const fs::path &d) { write_file(d / "-", "not read"); }},
        {.name = "./- is the file of that name",
         .args = {"check", "./-"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: ./-: segment 0 at offset 0x0: the head is cut short (8 of 12 bytes before the end of the "
                "file)\n",
         .setup = [](const fs::path &d) { write_file(d / "-", "not read"); }},
        {.name = "diff with one file",
         .a = example,
         .args = {"diff", "a.fbin"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("missing second file operand")},
        {.name = "diff with three files",
         .a = example,
         .b = example,
         .args = {"diff", "a.fbin", "b.fbin", "a.fbin"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("extra operand 'a.fbin'")},
        {.name = "an option of another command",
         .a = example,
         .b = example,
         .args = {"diff", "--log", "conv.log", "a.fbin", "b.fbin"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("unrecognized option '--log'")},
        {.name = "sum --segments",
         .a = example,
         .args = {"sum", "--segments", "a.fbin"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("unrecognized option '--segments'")},
        {.name = "--log without its value",
         .args = {"sum", "--log"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("option '--log' requires an argument")},
        {.name = "--log=LOG",
         .a = example,
         .args = {"sum", "--log=none.log", "a.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: none.log: cannot open: No such file or directory\n"},
        {.name = "list with an option",
         .a = example,
         .args = {"list", "--segments", "a.fbin"},
         .exit_code = 2,
         .out = "",
         .err = usage_mistake("unrecognized option '--segments'")},
        {.name = "to-ihex: options, --, then FILE",
         .a = record(0x100, {1, 2}),
         .args = {"to-ihex", "--record-size", "32", "--", "a.fbin"},
         .exit_code = 0,
         .out = ihex_record(0x100, 0, {1, 2}) + "\n:00000001FF\n",
         .err = "",
         .bytes = true},
    };
    return table;
}

// Runs the rows one by one, each in a new directory: write the inputs, let setup add to them, run
// fbinary with that directory as its working directory, then compare exit code, both outputs and
// the inputs themselves. The checks are EXPECT and not ASSERT, so a row that fails does not hide
// the rows after it.
TEST(FbinaryDiffSum, Table) {
    for (const Case &c : cases()) {
        // Adds the row's name to the failures inside this iteration; without it they would all
        // name the same source lines and not tell which row failed.
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so that a file one row leaves behind cannot make another pass,
        // such as an fw.hex that a later row expects to write itself.
        TempDir dir;
        write_file(dir / "a.fbin", c.a);
        write_file(dir / "b.fbin", c.b);
        // The directory has to exist before the log is written into it. Rows that name a log
        // without filling one in, such as none.log, expect the message for a file that cannot be
        // opened.
        if (!c.log.empty()) {
            fs::create_directory(dir / "log");
            write_file(dir / "log" / "conv.log", c.log);
        }
        // An empty std::function converts to false; to call it would throw std::bad_function_call.
        if (c.setup) c.setup(dir.path());
        const ProcessResult run = run_fbinary(c.args, dir.path(), c.stdout_to);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Diagnostics on the next line go through text() in every row, whereas standard output
        // stays as it is when it holds to-ihex's records.
        EXPECT_EQ(run.out, c.bytes ? c.out : text(c.out));
        EXPECT_EQ(run.err, text(c.err));
        // The inputs are read back after the run, because the commands are given their names and
        // must leave them as they were, in the rows that fail as well.
        EXPECT_EQ(read_file(dir / "a.fbin"), c.a) << "an input changed";
        EXPECT_EQ(read_file(dir / "b.fbin"), c.b) << "an input changed";
    }
}

// diff and sum read a file twice, so a pipe is refused before it is opened
// (which would wait for a writer), and so is a device.
TEST(FbinaryDiffSum, OnlyRegularFiles) {
    // mkfifo and /dev/zero below belong to the Unix side, so the rows make no sense for a program
    // under the emulator. The skip stands before the first use of either.
    if (!emulator.empty()) GTEST_SKIP() << "a Unix pipe";
    TempDir dir;
    write_file(dir / "a.fbin", example);
    // ASSERT, because without the pipe the rows below would check the message for a missing file
    // instead. mkfifo returns 0 on success.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Hides the function cases() for the rest of this test. The exit codes differ for the same
    // message: 2 from diff, where 1 is taken by a difference, and 1 from sum.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"diff", "a.fbin", "pipe"},
         2,
         "fbinary: pipe: is not a regular file, and diff and sum read their files twice\n"},
        {{"sum", "pipe"}, 1, "fbinary: pipe: is not a regular file, and diff and sum read their files twice\n"},
        {{"diff", "/dev/zero", "a.fbin"},
         2,
         "fbinary: /dev/zero: is not a regular file, and diff and sum read their files twice\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        // No process opens the other end of the pipe. If the program opened it for reading in the
        // usual blocking way, it would wait here instead of coming back with the message.
        const ProcessResult run = run_fbinary(c.args, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, "");
        // Compared without text(), which is right because this test runs without the emulator.
        EXPECT_EQ(run.err, c.err);
    }
}

// -h and --help, alone or as a command's option, print the same help on
// standard output: the usage, then what each command does.
TEST(FbinaryDiffSum, Help) {
    TempDir dir;
    // This run sets the standard for the others: its output is checked against the usage text and
    // the command names, and the loop at the end compares the other forms with it.
    const ProcessResult help = run_fbinary({"--help"}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    // Compares as many characters as the expected usage has and leaves the rest of the help open.
    // The length is that of the converted text, which under the emulator is one longer for each
    // line.
    EXPECT_EQ(help.out.substr(0, text(usage).size()), text(usage));
    // Looks for a line that starts with the command's name. The synopsis lines start with "Usage:"
    // or with spaces, so they cannot satisfy the search; a match shows that the part after the
    // usage describes the command too.
    for (const char *command : {"list", "check", "to-ihex", "diff", "sum"})
        EXPECT_NE(help.out.find(text(std::string("\n") + command + " ")), std::string::npos) << command;
    // Some of these command lines would be mistakes without the help option: the directory holds
    // no a.fbin, diff has no operands and to-ihex has no FILE. Exit code 0 thus shows that help
    // wins before operands are counted or files opened.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-h"}, {"diff", "-h"}, {"sum", "--help", "a.fbin"}, {"to-ihex", "--record-size", "32", "--help"}}) {
        SCOPED_TRACE(args.back());
        const ProcessResult again = run_fbinary(args, dir.path());
        EXPECT_EQ(again.exit_code, 0);
        EXPECT_EQ(again.out, help.out);
        EXPECT_EQ(again.err, "");
    }
}

// CRC-32 one bit at a time, as the definition reads.
uint32_t crc32_bitwise(const std::vector<unsigned char> &bytes) {
    // The register starts with all bits set and is inverted at the end. For empty input the two
    // cancel, ~0xFFFFFFFF = 0, which agrees with the 0x00000000 that the row for an empty file
    // expects. Working without a table keeps this check independent of how the program computes
    // its sums.
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The bit that is shifted out decides whether the polynomial is applied. 0u - 1 wraps to
        // 0xFFFFFFFF and 0u - 0 stays 0, so the subtraction gives a mask that keeps the whole
        // constant or none of it, without a branch. The constant is the CRC-32 polynomial in its
        // reflected form, which goes with shifting to the right.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// "-" is standard input for every image, from a file and from a pipe, and
// standard output for to-ihex's OUT; no command makes a file named "-".
TEST(FbinaryDiffSum, StandardInput) {
    // What list prints for example: last is the address plus the length less one, 0x100 + 4 - 1 =
    // 0x103. The row that feeds source expects the same text, because for a HEX file list shows
    // the padded segments of the image it would convert to.
    const std::string list_out =
        "segment  offset      address     length      last\n"
        "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n"
        "      1  0x0000002c  0x00000100  0x00000004  0x00000103\n"
        "total: 2 segments, 0x24 bytes of data and pad, file 0x3c bytes\n";
    // The records that to-ihex writes from example without a log. At the default 16 bytes per
    // record the first segment takes two, and the second keeps its 0xff as a fourth byte, since
    // nothing marks it as a pad.
    const std::string example_hex = lines(
        {ihex_record(0, 0, counting(16)), ihex_record(0x10, 0, counting(16, 16)), ihex_record(0x100, 0, second), eof});
    // The HEX file that example is converted from: its second segment has 3 bytes.
    const std::string source = lines({ihex_record(0, 0, counting(16)), ihex_record(0x10, 0, counting(16, 16)),
                                      ihex_record(0x100, 0, {0x80, 0x81, 0x82}), eof});
    // Formats one segment line as sum prints it, with the checksum computed here from the data.
    // %7d sets the segment number to the right of its column, and %zx matches the size_t of
    // size().
    const auto sum_line = [](int n, uint32_t address, const Bytes &data) {
        char line[80];
        std::snprintf(line, sizeof line, "%7d  0x%08x  0x%08zx  0x%08x\n", n, address, data.size(),
                      crc32_bitwise(data));
        return std::string(line);
    };
    // The closing line of sum. data has to be the image's bytes in address order with overlaps
    // already resolved, as the checksum depends on the order.
    const auto image_line = [](const Bytes &data) {
        char line[80];
        std::snprintf(line, sizeof line, "image: 0x%zx bytes in address order, crc32 0x%08x\n", data.size(),
                      crc32_bitwise(data));
        return std::string(line);
    };
    // Joining the two segments gives the image directly, because first lies at 0, second at 0x100,
    // and they do not overlap: 0x20 + 4 = 0x24 bytes.
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    // second without its last byte, the 3 bytes that the HEX form of the same image gives. Sums of
    // source are expected over these, sums of example over all 4.
    const Bytes real_second(second.begin(), second.end() - 1);
    Bytes real_whole = first;
    real_whole.insert(real_whole.end(), real_second.begin(), real_second.end());
    // Expected from list, check, to-ihex and sum alike, in both spellings of the option and also
    // when the image itself comes from a file. The message is a usage mistake, so it comes with
    // exit code 2.
    const std::string no_log_mistake = usage_mistake("--log takes a file, not standard input ('-')");
    // These rows are initialised by position and not by name, so a new field has to go at the end,
    // with a default, unless every row is changed.
    const struct {
        const char *name;
        // Written to a file named "in", which is then connected as standard input. The rows that
        // read a.fbin alone still get it, empty or not, and must not be disturbed by it.
        std::string in;  // on standard input
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
        bool bytes = false;        // out is to-ihex's records, the same bytes on every system
        // For the row that names an output file: standard output has to stay empty and the records
        // go into out.hex.
        std::string out_hex = {};  // what out.hex holds afterwards, when not empty
    } cases[] = {
        {"list", example, {"list", "-"}, 0, list_out, ""},
        {"check",
         example,
         {"check", "-"},
         0,
         "standard input: well formed: 2 segments, 0x3c bytes\nstandard input: but with no trailer, a file cut at a "
         "segment boundary is well formed too; check --log LOG tells whether it is whole\n",
         ""},
        {"diff, - as A", example, {"diff", "-", "a.fbin"}, 0, "same image: 0x24 bytes\n", ""},
        {"diff, - as B",
         record(0, first),
         {"diff", "--segments", "a.fbin", "-"},
         1,
         "only in A  0x00000100  0x00000103  0x4 bytes: 80 81 82 ff\n"
         "only in A  segment 1  0x00000100  0x00000103  0x4 bytes\n"
         "images differ: 0x4 bytes only in A, 0x0 only in B, 0x0 different, 0x20 the same\n"
         "segments differ: 1 only in A, 0 only in B\n",
         ""},
        {"sum",
         example,
         {"sum", "-"},
         0,
         sum_head + sum_line(0, 0, first) + sum_line(1, 0x100, second) + image_line(whole),
         ""},
        {"to-ihex from -", example, {"to-ihex", "-"}, 0, example_hex, "", true},
        {"to-ihex into -", "", {"to-ihex", "a.fbin", "-"}, 0, example_hex, "", true},
        {"to-ihex from - into -",
         example,
         {"to-ihex", "--record-size=32", "-", "-"},
         0,
         lines({ihex_record(0, 0, counting(32)), ihex_record(0x100, 0, second), eof}),
         "",
         true},
        {"to-ihex from - into OUT", example, {"to-ihex", "-", "out.hex"}, 0, "", "", false, example_hex},
        {"a malformed image",
         record(0, first) + le32(1),
         {"sum", "-"},
         1,
         "",
         "fbinary: standard input: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of "
         "the file)\n"},
        {"diff of a malformed image",
         record(0, first) + record(0x100, {1, 2, 3}),
         {"diff", "a.fbin", "-"},
         2,
         "",
         "fbinary: standard input: segment 1 at offset 0x2c: odd length 0x3\n"},
        {"list of a HEX file", source, {"list", "-"}, 0, list_out, ""},
        {"sum of a HEX file",
         source,
         {"sum", "-"},
         0,
         sum_head + sum_line(0, 0, first) + sum_line(1, 0x100, real_second) + image_line(real_whole),
         ""},
        {"diff of a HEX file against its image",
         source,
         {"diff", "--segments", "-", "a.fbin"},
         0,
         "same image: 0x23 bytes\nsame segments: 2\n",
         ""},
        {"a HEX file that the converter refuses",
         lines({ihex_record(0, 0, {1}), bad_checksum(ihex_record(1, 0, {2}))}),
         {"diff", "a.fbin", "-"},
         2,
         "",
         "fbinary: standard input:2: checksum mismatch\n"},
        {"--log - for list", example, {"list", "--log", "-", "a.fbin"}, 2, "", no_log_mistake},
        {"--log - for check", example, {"check", "--log=-", "-"}, 2, "", no_log_mistake},
        {"--log - for to-ihex", example, {"to-ihex", "--log", "-", "a.fbin", "out.hex"}, 2, "", no_log_mistake},
        {"--log - for sum", example, {"sum", "a.fbin", "--log", "-"}, 2, "", no_log_mistake},
        {"- for both of diff",
         example,
         {"diff", "-", "-"},
         2,
         "",
         usage_mistake("standard input ('-') can be A or B, not both")},
    };
    // Each row runs twice, since a file can be read again from an earlier position and a pipe
    // cannot. The expected output is the same for both, so a way of reading that worked for files
    // alone would show here.
    for (const auto &c : cases) {
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (piped ? ", through a pipe" : ", from a file"));
            // New for each of the two runs. Otherwise an out.hex left by the run from a file could
            // make the run through the pipe pass.
            TempDir dir;
            write_file(dir / "a.fbin", example);
            write_file(dir / "in", c.in);
            ProcessLimits limits;
            // The name is relative to the directory the program runs in, where the file was
            // written just above.
            limits.stdin_file = "in";
            limits.stdin_pipe = piped;
            const ProcessResult run = run_fbinary(c.args, dir.path(), nullptr, limits);
            EXPECT_EQ(run.exit_code, c.exit_code);
            EXPECT_EQ(run.out, c.bytes ? c.out : text(c.out));
            EXPECT_EQ(run.err, text(c.err));
            // symlink_status looks at the name itself without following a link, so even a dangling
            // link called "-" would be found. A command that took "-" for a file name on output
            // would leave one here.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "-"))) << "a file named -";
            // An empty out_hex means that the row makes no such file, so there is nothing to read
            // back.
            if (!c.out_hex.empty()) {
                EXPECT_EQ(read_file(dir / "out.hex"), c.out_hex);
            }
            EXPECT_EQ(read_file(dir / "a.fbin"), example) << "an input changed";
        }
    }
}

// Standard input that is a file, standing past its start: diff and sum read
// it from there, twice, and print what they print of the same bytes through
// a pipe, which they read once into memory.
TEST(FbinaryDiffSum, StandardInputFromWhereItStands) {
    // This test starts /bin/sh itself and not through run_fbinary, so the emulator would be left
    // out of the command.
    if (!emulator.empty()) GTEST_SKIP() << "a Unix shell";
    // No expected output is given: the run through a pipe supplies it. The rows cover images in
    // and out of address order and two malformed ones, whose messages name offsets and so show
    // from where the program counts.
    const struct {
        const char *name;
        std::string image;
        std::vector<std::string> args;
    } cases[] = {
        {"sum, in address order", example, {"sum", "-"}},
        {"sum, out of order", record(0x100, second) + record(0, first), {"sum", "-"}},
        {"diff --segments, in address order",
         record(0, first) + record(0x200, {1, 2}),
         {"diff", "--segments", "-", "a.fbin"}},
        {"diff, out of order", record(0x100, second) + record(0, first), {"diff", "a.fbin", "-"}},
        {"sum of a file cut short", example.substr(0, example.size() - 1), {"sum", "-"}},
        {"diff of a head that claims 4 GiB", example + le32(1) + le32(0) + le32(0xFFFFFFFE), {"diff", "a.fbin", "-"}},
    };
    // Twelve bytes put in front of the image. If fbinary went back to the start of the file
    // instead of to the position it was given, it would take them for the first head, and offsets
    // counted from there would be 12 too high.
    const std::string junk = "0123456789ab";  // read away before fbinary starts
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "a.fbin", example);
        write_file(dir / "in", junk + c.image);
        write_file(dir / "image", c.image);
        // dd reads a single block of exactly 12 bytes and so moves the position of the open file
        // to 12. The program started by exec inherits the same open file and finds the image at
        // that position. The script must not consume more than that, as the bytes would be lost to
        // fbinary.
        std::vector<std::string> args = {
            "-c", "dd bs=" + std::to_string(junk.size()) + " count=1 of=/dev/null 2>/dev/null; exec \"$0\" \"$@\"",
            program};
        // The shell has taken program as $0, so the arguments appended here become "$@" and reach
        // fbinary in their own order.
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessLimits from_file;
        // The file with the twelve bytes in front; the run through the pipe below gets "image",
        // which holds the same data without them.
        from_file.stdin_file = "in";
        const ProcessResult run = run_process("/bin/sh", args, dir.path(), from_file);
        ProcessLimits piped;
        piped.stdin_file = "image";
        piped.stdin_pipe = true;
        const ProcessResult once = run_fbinary(c.args, dir.path(), nullptr, piped);
        // Both runs must agree in exit code and text, the failures included. A message that named
        // an offset from the start of the file would differ: example ends at 0x3c in the image and
        // at 0x48 in the file.
        EXPECT_EQ(run.exit_code, once.exit_code);
        EXPECT_EQ(run.out, once.out);
        EXPECT_EQ(run.err, once.err);
        // Guards the comparison itself: two runs that both printed nothing would otherwise count
        // as agreeing.
        EXPECT_NE(run.out + run.err, "");
    }
}

// HEX files against the images that this build's kestrin converts them to:
// the sample, and objcopy's records of 3001 bytes at 0x08000000 with CR LF
// line ends, as it writes them, and with LF. The same image, the same
// segments, sum as with the conversion's log, list as of the image; a byte
// changed and a record missing are found; a bad checksum is named by line.
TEST(FbinaryDiffSum, HexFilesAgainstTheirImages) {
    // For each of three HEX files the test converts, compares, and then makes three damaged
    // variants. The length 3001 is odd on purpose: the image then carries a pad that the HEX file
    // does not have, and the commands have to account for it.
    TempDir dir;
    // Made before the first conversion. The log of the conversion is read from this directory
    // further down, as log/vantorel.dll.log.
    fs::create_directory(dir / "log");
    // A fixed seed, and the C++ standard fixes the numbers that mt19937 gives for it, so every run
    // works on the same bytes and a failure can be repeated.
    std::mt19937 random(3001);
    Bytes data(3001);
    for (unsigned char &byte : data) byte = static_cast<unsigned char>(random());
    write_file(dir / "data.bin", std::string(data.begin(), data.end()));
    const ProcessResult objcopy = run_process(
        OBJCOPY_PATH, {"-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000", "data.bin", "crlf.hex"},
        dir.path());
    // The rest of the test depends on the file that objcopy writes, so it stops here and shows
    // objcopy's own message.
    ASSERT_EQ(objcopy.exit_code, 0) << objcopy.err;
    std::string lf = read_file(dir / "crlf.hex");
    // Makes sure that the crlf file has such line ends at all. Without them it would equal lf.hex
    // after the next step, and the test would pass without having tried them.
    ASSERT_NE(lf.find("\r\n"), std::string::npos) << "objcopy wrote no CR LF";
    // Removes each '\r' in the string. In HEX text they stand at the line ends alone, so the
    // records are not changed.
    std::erase(lf, '\r');
    write_file(dir / "lf.hex", lf);
    fs::copy_file(BLINK_HEX, dir / "blink.hex");

    const auto fbinary = [&](const std::vector<std::string> &args) { return run_fbinary(args, dir.path()); };
    // bytes is the number of data bytes without pads, 0xbb9 = 3001 for the two made by objcopy.
    // The checksum of the data is compared for those two alone, as data.bin is not the source of
    // blink.hex.
    const struct {
        const char *hex;
        uint64_t bytes;
        bool crc_of_data;  // the image is data.bin
    } files[] = {{"blink", 0x7f, false}, {"crlf", 0xbb9, true}, {"lf", 0xbb9, true}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.hex);
        const std::string hex = std::string(f.hex) + ".hex";
        const std::string image = std::string(f.hex) + ".fbin";
        // The conversion also leaves the log that the sum of the image reads in this same
        // iteration. That sum has to come before the next conversion, or the log would not belong
        // to the image.
        const ProcessResult kestrin = run_process(KESTRIN_PATH, {hex, image}, dir.path());
        ASSERT_EQ(kestrin.exit_code, 0) << kestrin.err;
        char same[80];
        std::snprintf(same, sizeof same, "same image: 0x%llx bytes\n", static_cast<unsigned long long>(f.bytes));

        // First the HEX file is A and then, with --segments, it is B, because the pad has to be
        // discounted on whichever side the image stands.
        ProcessResult run = fbinary({"diff", hex, image});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, text(same));
        EXPECT_EQ(run.err, "");
        run = fbinary({"diff", "--segments", image, hex});
        EXPECT_EQ(run.exit_code, 0);
        // The number of segments is left open, since it depends on the file; exit code 0 already
        // says that the two lists agree.
        EXPECT_TRUE(run.out.starts_with(text(same)) && run.out.find("same segments: ") != std::string::npos) << run.out;

        // Takes the real lengths from the records, where the sum of the image needs the log for
        // them. For 3001 bytes both must cover 0xbb9 bytes and not the 0xbba that are stored.
        const ProcessResult sum = fbinary({"sum", hex});
        const ProcessResult sum_log = fbinary({"sum", "--log", "log/vantorel.dll.log", image});
        EXPECT_EQ(sum.exit_code, 0);
        EXPECT_EQ(sum.err, "");
        EXPECT_EQ(sum_log.exit_code, 0);
        EXPECT_EQ(sum.out, sum_log.out);
        // The two sums above could agree and both be wrong, so here the checksum is compared with
        // one computed from the bytes before objcopy saw them.
        if (f.crc_of_data) {
            char line[80];
            std::snprintf(line, sizeof line, "image: 0xbb9 bytes in address order, crc32 0x%08x\n",
                          crc32_bitwise(data));
            EXPECT_TRUE(sum.out.ends_with(text(line))) << sum.out;
        }
        const ProcessResult list = fbinary({"list", hex});
        EXPECT_EQ(list.exit_code, 0);
        EXPECT_EQ(list.err, "");
        // The opposite of sum: list shows the segments as the image stores them, so for a HEX file
        // the padded lengths are expected and the output must be the same as for the image, with
        // no log given.
        EXPECT_EQ(list.out, fbinary({"list", image}).out);

        // One byte changed at 0x08000005.
        std::string changed = read_file(dir / image);
        // The first head takes 12 bytes, so index 12 + 5 is data byte 5 of the first segment. That
        // is address 0x08000005 as long as the file's first segment starts at 0x08000000. The
        // value is kept unsigned so that it prints as two hex digits and not as a sign-extended
        // number.
        const auto was = static_cast<unsigned char>(changed[12 + 5]);
        // XOR with a constant other than zero changes whatever byte is there; storing a fixed
        // value could happen to store the one already present.
        changed[12 + 5] = static_cast<char>(was ^ 0x5A);
        write_file(dir / "changed.fbin", changed);
        char different[160];
        // The old byte is A's and the new one B's, in the order of the operands below. One byte
        // fewer is the same, hence f.bytes - 1; the pad of the image has no part in the count.
        std::snprintf(different, sizeof different,
                      "different  0x08000005  0x08000005  0x1 bytes: A %02x, B %02x\n"
                      "images differ: 0x0 bytes only in A, 0x0 only in B, 0x1 different, 0x%llx the same\n",
                      was, was ^ 0x5A, static_cast<unsigned long long>(f.bytes - 1));
        run = fbinary({"diff", hex, "changed.fbin"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, text(different));

        // Without its third line, the 16 bytes at 0x08000010.
        std::string text_lines = read_file(dir / hex);
        // Steps past two newlines, which leaves the index at the first character of the third
        // line. It is used for both damaged files below.
        size_t third = 0;
        for (int n = 0; n < 2; ++n) third = text_lines.find('\n', third) + 1;
        std::string cut = text_lines;
        // Takes out the line together with its '\n', and in the file with CR LF its '\r' as well.
        // What follows keeps its own address, so the gap is expected as 0x10 bytes only in B.
        cut.erase(third, text_lines.find('\n', third) + 1 - third);
        write_file(dir / "cut.hex", cut);
        run = fbinary({"diff", "cut.hex", image});
        EXPECT_EQ(run.exit_code, 1);
        // Checks the first line of the output alone, because the counts in the closing line differ
        // between the three files.
        EXPECT_TRUE(run.out.starts_with(text("only in B  0x08000010  0x0800001f  0x10 bytes\n"))) << run.out;

        // The third line's checksum off by one.
        std::string bad = text_lines;
        // Stops at '\r' or '\n', whichever comes first, so that end - 1 is the last digit of the
        // checksum with either kind of line end.
        const size_t end = bad.find_first_of("\r\n", third);
        // Puts in a different but valid hex digit, so that the complaint is about the checksum and
        // not about the digit.
        bad[end - 1] = bad[end - 1] == '0' ? '1' : '0';
        write_file(dir / "bad.hex", bad);
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"diff", "bad.hex", image}, {"sum", "bad.hex"}, {"list", "bad.hex"}}) {
            SCOPED_TRACE(args[0]);
            run = fbinary(args);
            // The same message from each of the three, but diff has to use 2, as its 1 means that
            // the images differ.
            EXPECT_EQ(run.exit_code, args[0] == "diff" ? 2 : 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, text("fbinary: bad.hex:3: checksum mismatch\n"));
        }
    }
}

// kestrin on a HEX file, fbinary to-ihex, kestrin again: diff finds the same
// image and the same segments, and sum the same checksums.
TEST(FbinaryDiffSum, RoundTripThroughKestrin) {
    // kestrin is started directly here and its output compared without text(), so a run with the
    // emulator would mix two platforms.
    if (!emulator.empty()) GTEST_SKIP() << "kestrin of this build only";
    // Four segments: 16 + 7 adjacent bytes join into one of 23 at 0x08000000, 3 bytes follow at
    // 0x08000100, one at 0x08000102 overlaps the last of those, and one lies at 0xffffffff. All
    // four lengths are odd, so each needs a pad, and the last pad falls past the top of the
    // address space.
    const std::string hex = lines({ihex_record(0, 4, {0x08, 0x00}), ihex_record(0, 0, counting(16)),
                                   ihex_record(0x10, 0, counting(7, 0x10)), ihex_record(0x100, 0, counting(3, 0x80)),
                                   ihex_record(0x102, 0, {0x55}), ihex_record(0, 4, {0xFF, 0xFF}),
                                   ihex_record(0xFFFF, 0, {0xAB}), ":00000001FF"});
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "in.hex", hex);
    ASSERT_EQ(run_process(KESTRIN_PATH, {"in.hex", "a.fbin"}, dir.path()).exit_code, 0);
    // Renamed, the log still stands in the directory of the run's log.
    fs::rename(dir / "log" / "vantorel.dll.log", dir / "log" / "a.log");
    // The log tells to-ihex which bytes are pads, so they do not appear in back.hex. Without it
    // they would be written as data, the second conversion would log even lengths, and the two
    // sums below would differ.
    const ProcessResult to_hex = run_fbinary({"to-ihex", "--log", "log/a.log", "a.fbin", "back.hex"}, dir.path());
    ASSERT_EQ(to_hex.exit_code, 0) << to_hex.err;
    ASSERT_EQ(run_process(KESTRIN_PATH, {"back.hex", "b.fbin"}, dir.path()).exit_code, 0);

    const ProcessResult diff = run_fbinary({"diff", "--segments", "a.fbin", "b.fbin"}, dir.path());
    EXPECT_EQ(diff.exit_code, 0);
    // Without a log diff counts pads that have an address. The first segment gives 24 bytes, the
    // two overlapping ones together cover 0x08000100 to 0x08000103, which is 4, and the last gives
    // 1, since its pad has no address: 24 + 4 + 1 = 29 = 0x1d.
    EXPECT_EQ(diff.out, "same image: 0x1d bytes\nsame segments: 4\n");
    EXPECT_EQ(diff.err, "");
    // Each image is summed with its own log. The first log had to be renamed before the second
    // conversion, which logs under the same name.
    const ProcessResult sum_a = run_fbinary({"sum", "--log", "log/a.log", "a.fbin"}, dir.path());
    const ProcessResult sum_b = run_fbinary({"sum", "--log", "log/vantorel.dll.log", "b.fbin"}, dir.path());
    EXPECT_EQ(sum_a.exit_code, 0);
    EXPECT_EQ(sum_a.err, "");
    // With the logs the pads drop out: 23 + 3 + 1 + 1 = 28 real bytes, less the one that is
    // replaced, leave 27 = 0x1b. The number here is thus smaller than the one diff printed for the
    // same files.
    EXPECT_EQ(sum_a.out, sum_b.out);
    // Segments of 23, 3, 1 and 1 bytes: the one at 0x08000102 replaces the
    // last byte of the 3 before it.
    EXPECT_NE(sum_a.out.find("image: 0x1b bytes in address order"), std::string::npos) << sum_a.out;

    // A file that differs in one byte says so, and the sums tell it too.
    write_file(dir / "c.fbin", read_file(dir / "b.fbin").replace(12 + 5, 1, "\x99"));
    // The byte replaced is data byte 5 of the first segment, after the 12 bytes of head. It was 05
    // from counting(16) and is now 99.
    const ProcessResult changed = run_fbinary({"diff", "a.fbin", "c.fbin"}, dir.path());
    EXPECT_EQ(changed.exit_code, 1);
    // One of the 0x1d bytes differs, so 0x1c are the same.
    EXPECT_EQ(changed.out,
              "different  0x08000005  0x08000005  0x1 bytes: A 05, B 99\n"
              "images differ: 0x0 bytes only in A, 0x0 only in B, 0x1 different, 0x1c the same\n");
    // Whole outputs are compared, so the segment's line and the image's line may both show the
    // change.
    EXPECT_NE(run_fbinary({"sum", "c.fbin"}, dir.path()).out, run_fbinary({"sum", "b.fbin"}, dir.path()).out);
}

using Memory = std::map<uint64_t, unsigned char>;

// The F-Binary file of random segments, and its image written byte by byte
// in file order. Few addresses and few byte values, so that segments overlap
// and bytes often agree; now and then a segment at the top.
// With in_order each segment starts at or a little past the end of the one
// before.
std::string random_file(std::mt19937 &random, Memory *memory, bool in_order = false) {
    std::string file;
    // From 0 to 5 segments, so an empty file is among the cases.
    const int segments = static_cast<int>(random() % 6);
    // The address after the last segment. It is kept up to date in either mode but has an effect
    // with in_order alone.
    uint32_t free = 0;
    for (int s = 0; s < segments; ++s) {
        // Even, from 2 to 24 bytes, as the format asks for even lengths.
        const uint32_t length = 2 * (1 + random() % 12);
        // About one segment in five ends exactly at 0xffffffff: 0x100000000 less the length,
        // computed in 64 bits and then narrowed. The others start at 0 to 63, close enough
        // together to overlap often.
        uint32_t address = random() % 5 == 0 ? static_cast<uint32_t>(0x100000000 - length) : random() % 64;
        // Replaces the address drawn above by one 0 to 2 bytes past the last end. Five segments of
        // at most 24 bytes with gaps of at most 2 end by 130, so the sum cannot wrap.
        if (in_order) address = free + random() % 3;
        free = address + length;
        Bytes data(length);
        // Values 0, 1 and 2. None is 0xff, so the last byte of a segment cannot be mistaken for a
        // pad.
        for (unsigned char &byte : data) byte = static_cast<unsigned char>(random() % 3);
        // Assigning to the map overwrites what an earlier segment put there, which is the rule
        // that the later segment wins. The 64-bit key keeps the sum of address and index from
        // wrapping.
        for (uint32_t i = 0; i < length; ++i) (*memory)[uint64_t{address} + i] = data[i];
        file += record(address, data);
    }
    return file;
}

// " 0a 1b ..."
std::string spaced(const Bytes &bytes) {
    // Gives a leading space for each byte, so that the caller can put the result straight after
    // ":" or "A". Empty input gives an empty string.
    std::string s;
    char two[4];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        s += std::string(" ") + two;
    }
    return s;
}

// What diff prints for the two images, from the bytes of every address.
std::string expected_diff(const Memory &a, const Memory &b) {
    // The enumerators index names and counts below, so their order must match the array of names.
    // SAME comes last because it has a count but no name: equal bytes are not listed.
    enum { ONLY_A, ONLY_B, DIFFERENT, SAME };
    const char *names[] = {"only in A", "only in B", "different"};
    // end is one past the last address, so its length is end - first and the printed last address
    // is end - 1. a holds the bytes shown first, which for a run only in B are B's; b is filled
    // for different bytes alone.
    struct Run {
        int kind;
        uint64_t first, end;
        Bytes a, b;
    };
    std::vector<Run> runs;
    uint64_t counts[4] = {};
    Memory both = a;
    // insert leaves a key that is already there untouched. The values in both are not used, since
    // the loop needs the addresses that occur in either image; a and b are then asked separately.
    both.insert(b.begin(), b.end());
    for (const auto &[address, ignored] : both) {
        const auto in_a = a.find(address);
        const auto in_b = b.find(address);
        // The two end tests have to come before the comparison, which dereferences both iterators.
        // An address in both is missing from neither, so one of the two lookups at least succeeds.
        const int kind = in_b == b.end()                ? ONLY_A
                         : in_a == a.end()              ? ONLY_B
                         : in_a->second != in_b->second ? DIFFERENT
                                                        : SAME;
        ++counts[kind];
        // A byte that is the same starts no run and does not extend one, so the next difference
        // finds a gap before it and opens a new run. A gap between segments has the same effect.
        if (kind == SAME) continue;
        // The loop goes through the map in ascending order, so comparing with the last run is
        // enough. Example: A has 01 02 at 0 and B has 01 00 00. Address 0 is the same, 1 is
        // different and 2 is only in B; the last two are adjacent but of different kinds, so they
        // make two runs of one byte.
        if (runs.empty() || runs.back().kind != kind || runs.back().end != address)
            runs.push_back({kind, address, address, {}, {}});
        // A new run was pushed with end equal to its first address, so this makes it one byte
        // long; an old one grows by one.
        runs.back().end = address + 1;
        runs.back().a.push_back(kind == ONLY_B ? in_b->second : in_a->second);
        if (kind == DIFFERENT) runs.back().b.push_back(in_b->second);
    }
    std::string out;
    char line[200];
    for (const Run &r : runs) {
        std::snprintf(line, sizeof line, "%s  0x%08llx  0x%08llx  0x%llx bytes", names[r.kind],
                      static_cast<unsigned long long>(r.first), static_cast<unsigned long long>(r.end - 1),
                      static_cast<unsigned long long>(r.end - r.first));
        out += line;
        // One byte is stored per address, so the size of a is the length of the run. Up to 8 bytes
        // are spelled out, and a different run shows both sides.
        if (r.a.size() <= 8) {
            out += r.kind == DIFFERENT ? ": A" : ":";
            out += spaced(r.a);
            if (r.kind == DIFFERENT) out += ", B" + spaced(r.b);
        }
        out += "\n";
    }
    // No run means that each address in either image has the same byte in both. Two empty images
    // come here as well and give 0x0 bytes.
    if (runs.empty()) {
        std::snprintf(line, sizeof line, "same image: 0x%llx bytes\n", static_cast<unsigned long long>(counts[SAME]));
    } else {
        std::snprintf(line, sizeof line,
                      "images differ: 0x%llx bytes only in A, 0x%llx only in B, 0x%llx different, 0x%llx the same\n",
                      static_cast<unsigned long long>(counts[ONLY_A]), static_cast<unsigned long long>(counts[ONLY_B]),
                      static_cast<unsigned long long>(counts[DIFFERENT]),
                      static_cast<unsigned long long>(counts[SAME]));
    }
    // line was last written with the closing line in either branch, and the runs have already been
    // copied from it into out.
    return out + line;
}

// diff and sum of random files agree with the images built byte by byte.
TEST(FbinaryDiffSum, AgreesWithTheImageByteByByte) {
    // The fixed seed makes a round number from a failure message enough to get the same two files
    // again.
    std::mt19937 random(20261223);
    TempDir dir;
    const int rounds = emulator.empty() ? 300 : 20;  // a start of the emulator costs more
    for (int round = 0; round < rounds; ++round) {
        Memory a;
        Memory b;
        // Half the rounds in address order, which is read another way.
        const bool in_order = round % 4 >= 2;
        // This has to be done before B is made, as the even rounds copy a into b first and then
        // write more segments over the copy. There the file is A's followed by new records, which
        // start again near address 0 even in an ordered round, so some files run in order for a
        // while and then go back.
        const std::string file_a = random_file(random, &a, in_order);
        // Often B is A with a change or two, so that most bytes agree.
        const std::string file_b =
            round % 2 == 0 ? file_a + random_file(random, &(b = a), in_order) : random_file(random, &b, in_order);
        SCOPED_TRACE("round " + std::to_string(round));
        write_file(dir / "a.fbin", file_a);
        write_file(dir / "b.fbin", file_b);
        const ProcessResult diff = run_fbinary({"diff", "a.fbin", "b.fbin"}, dir.path());
        // Worked out from the two maps alone, without looking at the files or at the program's
        // output.
        const std::string expected = expected_diff(a, b);
        EXPECT_EQ(diff.out, text(expected));
        // rfind with position 0 can match at the start only, so this asks whether the text begins
        // with "same image". The exit code has to follow: 0 for that, 1 for a difference.
        EXPECT_EQ(diff.exit_code, expected.rfind("same image", 0) == 0 ? 0 : 1);
        EXPECT_EQ(diff.err, "");

        Bytes image;
        // The map yields its entries by address and has none for gaps, which is exactly the order
        // and selection that the checksum of the image is defined over.
        for (const auto &[address, byte] : a) image.push_back(byte);
        char line[80];
        std::snprintf(line, sizeof line, "image: 0x%zx bytes in address order, crc32 0x%08x\n", image.size(),
                      crc32_bitwise(image));
        const ProcessResult sum = run_fbinary({"sum", "a.fbin"}, dir.path());
        EXPECT_EQ(sum.exit_code, 0);
        // The closing line alone is compared, since the maps no longer know the separate segments.
        EXPECT_TRUE(sum.out.ends_with(text(line))) << sum.out;
    }
}

// Gaps of almost 4 GiB between segments, and heads at both ends of the
// address space: diff and sum run with 64 MiB of address space, where a
// buffer for the image would not fit.
TEST(FbinaryDiffSum, HugeGapsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // Leaves the test before any process is started; what follows is still compiled.
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    if (!emulator.empty()) GTEST_SKIP() << "a Unix limit";
    TempDir dir;
    // The highest segment comes first in the file, so this image is not in address order.
    write_file(dir / "a.fbin", record(0xFFFFFF00, counting(0x100)) + record(0, {1, 2}) + record(0x80000000, {3, 4}));
    // Here the top 0x100 bytes come in two segments, the last two bytes before the rest. The bytes
    // are the same as in a.fbin, 00 to ff, so the images differ in the two at 0x80000000 alone.
    write_file(dir / "b.fbin",
               record(0, {1, 2}) + record(0xFFFFFFFE, {0xFE, 0xFF}) + record(0xFFFFFF00, counting(0xFE)));
    // ulimit -v counts in KiB, so 65536 is 64 MiB. The limit is set in the shell and carries over
    // to the program that exec puts in its place. args is pasted into the script for the shell to
    // split, so it must not hold names that need quotes.
    const auto limited = [&](const std::string &args) {
        return run_process("/bin/sh", {"-c", "ulimit -v 65536; exec \"$0\" " + args, program}, dir.path());
    };
    const ProcessResult diff = limited("diff --segments a.fbin b.fbin");
    EXPECT_EQ(diff.exit_code, 1);
    // The lines of both kinds are merged by address. The same bytes are 2 at 0 and 0x100 at the
    // top, 0x102 together. The segments at 0 match although they are number 1 in A and number 0 in
    // B; the top has a segment of its own in each layout, which gives 2 against 2 with the one at
    // 0x80000000.
    EXPECT_EQ(diff.out,
              "only in A  0x80000000  0x80000001  0x2 bytes: 03 04\n"
              "only in A  segment 2  0x80000000  0x80000001  0x2 bytes\n"
              "only in B  segment 2  0xffffff00  0xfffffffd  0xfe bytes\n"
              "only in A  segment 0  0xffffff00  0xffffffff  0x100 bytes\n"
              "only in B  segment 1  0xfffffffe  0xffffffff  0x2 bytes\n"
              "images differ: 0x2 bytes only in A, 0x0 only in B, 0x0 different, 0x102 the same\n"
              "segments differ: 2 only in A, 2 only in B\n");
    EXPECT_EQ(diff.err, "");
    const ProcessResult sum = limited("sum b.fbin");
    EXPECT_EQ(sum.exit_code, 0);
    // The image: 01 02 at 0, then 00 to ff from 0xffffff00.
    Bytes image = {1, 2};
    // b.fbin stores the top in two pieces and out of order, but the image is defined by address,
    // so the expected bytes are simply 00 to ff after the 01 02 at address 0.
    const Bytes top = counting(0x100);
    image.insert(image.end(), top.begin(), top.end());
    char line[80];
    std::snprintf(line, sizeof line, "image: 0x102 bytes in address order, crc32 0x%08x\n", crc32_bitwise(image));
    EXPECT_TRUE(sum.out.ends_with(line)) << sum.out;
    EXPECT_EQ(sum.err, "");
}

}  // namespace

// A HEX file whose one segment outgrows the memory the loop may have: the
// loop ends the process, and fbinary's own line is the only one.
TEST(FbinaryDiffSum, HexSegmentPastTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    // Skips for the same reason as the other test with ulimit, and before the large file is built.
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    if (!emulator.empty()) GTEST_SKIP() << "a Unix limit";
    TempDir dir;
    // A type 04 record gives the upper 16 bits of the addresses in the records after it, here 0.
    std::string hex = ihex_record(0, 4, {0, 0}) + "\n";  // 16 MiB from address 0
    const Bytes data = counting(32);
    // 16 MiB in records of 32 bytes, without a gap, so that they form one segment and the reader
    // has to hold it as a whole.
    for (unsigned at = 0; at < (16u << 20); at += 32) {
        // A record's own address has 16 bits, so each 64 KiB needs a new upper half: at 0x10000
        // the record carries 00 01. at stays below 0x1000000, so at >> 16 is at most 0xff and fits
        // the one byte. Address 0 is left out because its record is already there.
        if (at % 0x10000 == 0 && at > 0) hex += ihex_record(0, 4, {0, static_cast<unsigned char>(at >> 16)}) + "\n";
        // The low half of the address; the upper half comes from the last type 04 record.
        hex += ihex_record(at & 0xFFFF, 0, data) + "\n";
    }
    write_file(dir / "big.hex", hex + eof + "\n");
    // Both commands have to read the segment to its end, sum for its checksum and list for its
    // length, so both meet the limit. 16384 KiB is 16 MiB, the size of the data alone, which
    // leaves no room for the program beside it.
    for (const char *command : {"sum", "list"}) {
        const ProcessResult limited =
            run_process("/bin/sh", {"-c", std::string("ulimit -v 16384; exec \"$0\" ") + command + " big.hex", program},
                        dir.path());
        EXPECT_EQ(limited.exit_code, 1) << command;
        EXPECT_EQ(limited.out, "") << command;
        // The whole of standard error is compared, so a second message, from the runtime or from a
        // layer below, would fail the test too.
        EXPECT_EQ(limited.err, "fbinary: big.hex: out of memory\n") << command;
    }
}
