// The fbinary program end to end: list, check and to-ihex on well-formed and
// malformed files, and HEX -> F-Binary -> HEX -> F-Binary round trips through
// kestrin.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

std::string record(uint32_t address, const Bytes &data, uint32_t word = 1) {
    return le32(word) + le32(address) + le32(static_cast<uint32_t>(data.size())) + std::string(data.begin(), data.end());
}

Bytes slice(const Bytes &b, size_t from, size_t n) {
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

std::string hex(const std::vector<std::string> &records) {
    std::string text;
    for (const auto &r : records) text += r + "\n";
    return text + ":00000001FF\n";
}

std::string upper(unsigned value) {
    return ihex_record(0, 4, {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

// Two segments, 0x20 bytes at 0 and 4 bytes at 0x100: 0x3c bytes.
const Bytes first = counting(0x20);
const Bytes second = {0x80, 0x81, 0x82, 0xFF};
const std::string example = record(0, first) + record(0x100, second);


struct Case {
    const char *name;
    std::string file;               // written to in.fbin
    std::vector<std::string> args;  // after the program name
    int exit_code;
    std::string out;
    std::string err;
    std::function<void(const fs::path &)> setup = [](const fs::path &) {};
    std::string output_path = {};  // checked when not empty
    std::string output = {};       // its bytes, or ABSENT
    const char *stdout_to = nullptr;                        // a file standard output goes to instead
    std::function<void(const fs::path &)> check = nullptr;  // more to look at afterwards
};

// OUT names a symbolic link to a file of the user's, which must stay as it is.
void link_to_victim(const fs::path &d) {
    write_file(d / "victim.txt", "keep");
    fs::create_symlink("victim.txt", d / "out.hex");
}

void victim_kept(const fs::path &d) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "out.hex")));
    EXPECT_EQ(read_file(d / "victim.txt"), "keep");
}

const std::string write_failed = "fbinary: standard output: write failed\n";

const std::string usage = "Usage: fbinary list FILE\n"
                          "       fbinary check FILE\n"
                          "       fbinary to-ihex [--record-size 16|32] [--log LOG] FILE [OUT]\n"
                          "       fbinary diff [--segments] A B\n"
                          "       fbinary sum [--log LOG] FILE\n"
                          "       fbinary -h | --help | --version\n";

const std::string list_head = "segment  offset      address     length      last\n";

const std::vector<Case> &cases() {
    const Bytes big = counting(0x30, 0x10);
    static const std::vector<Case> table = {
        // list and check on well-formed files
        {"list", example, {"list", "in.fbin"}, 0,
         list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n"
                     "      1  0x0000002c  0x00000100  0x00000004  0x00000103\n"
                     "total: 2 segments, 0x24 bytes of data and pad, file 0x3c bytes\n", ""},
        {"list of an empty file", "", {"list", "in.fbin"}, 0,
         list_head + "total: 0 segments, 0x0 bytes of data and pad, file 0x0 bytes\n", ""},
        {"check", example, {"check", "in.fbin"}, 0, "in.fbin: well formed: 2 segments, 0x3c bytes\n", ""},
        {"check of an empty file", "", {"check", "in.fbin"}, 0, "in.fbin: well formed: 0 segments, 0x0 bytes\n", ""},
        {"a pad byte just past the top of the address space", record(0xFFFFFFFF, {0xAB, 0xFF}), {"check", "in.fbin"}, 0,
         "in.fbin: well formed: 1 segments, 0xe bytes\n", ""},
        // malformed files: the message names the segment and its offset
        {"header word not 1", record(0, first) + record(0x100, second, 2), {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: header word 0x2, not 1\n"},
        {"header word 0", record(0, first, 0), {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 0 at offset 0x0: header word 0x0, not 1\n"},
        {"odd length", record(0, first) + record(0x100, {1, 2, 3}), {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: odd length 0x3\n"},
        {"data past the end of the file", record(0, first) + record(0x100, second).substr(0, 14), {"check", "in.fbin"},
         1, "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: length 0x4 runs past the end of the file (0x2 bytes of data "
         "from offset 0x38)\n"},
        {"a hostile length costs no more than the file", le32(1) + le32(0) + le32(0xFFFFFFFE) + "abcd",
         {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 0 at offset 0x0: length 0xfffffffe runs past the end of the file (0x4 bytes of "
         "data from offset 0xc)\n"},
        {"head cut short", example + le32(1) + "x", {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 2 at offset 0x3c: the head is cut short (5 of 12 bytes before the end of the "
         "file)\n"},
        {"data past address 0xffffffff", record(0xFFFFFFF0, counting(0x12)), {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 0 at offset 0x0: address 0xfffffff0 with length 0x12 runs past address "
         "0xffffffff\n"},
        {"a last byte past the top that is no pad", record(0xFFFFFFFF, {0xAB, 0xCD}), {"check", "in.fbin"}, 1, "",
         "fbinary: in.fbin: segment 0 at offset 0x0: address 0xffffffff with length 0x2 runs past address "
         "0xffffffff\n"},
        {"list stops at the first fault", record(0, first) + record(0x100, {1, 2, 3}), {"list", "in.fbin"}, 1,
         list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n",
         "fbinary: in.fbin: segment 1 at offset 0x2c: odd length 0x3\n"},
        {"missing file", "", {"check", "none.fbin"}, 1, "",
         "fbinary: none.fbin: cannot open: No such file or directory\n"},
        {"a directory", "", {"list", "sub"}, 1, "", "fbinary: sub: is a directory\n",
         [](const fs::path &d) { fs::create_directory(d / "sub"); }},
        // to-ihex
        {"to-ihex: 16-byte records, aligned, 04 where the upper half changes",
         record(0x0800FFF8, counting(0x18)) + record(0x08020000, {1, 2}), {"to-ihex", "in.fbin"}, 0,
         hex({upper(0x0800), ihex_record(0xFFF8, 0, counting(8)), upper(0x0801), ihex_record(0, 0, counting(16, 8)),
              upper(0x0802), ihex_record(0, 0, {1, 2})}), ""},
        {"to-ihex: 32-byte records", record(0x10, big), {"to-ihex", "--record-size", "32", "in.fbin"}, 0,
         hex({ihex_record(0x10, 0, slice(big, 0, 16)), ihex_record(0x20, 0, slice(big, 16, 32))}), ""},
        {"to-ihex: a segment that begins where the last one ended keeps its boundary",
         record(0x1000, {1, 2}) + record(0x1002, {3, 4}), {"to-ihex", "in.fbin"}, 0,
         hex({ihex_record(0x1000, 0, {1, 2}), upper(1), upper(0), ihex_record(0x1002, 0, {3, 4})}), ""},
        {"to-ihex: data up to the top and a following segment at 0", record(0xFFFFFFFE, {1, 2}) + record(0, {3, 4}),
         {"to-ihex", "in.fbin"}, 0,
         hex({upper(0xFFFF), ihex_record(0xFFFE, 0, {1, 2}), upper(1), upper(0), ihex_record(0, 0, {3, 4})}), ""},
        // Found by fuzzing: after data up to 0xFFFFFFFF a reader that carries the
        // address on is back in block 0, so the second segment needs its 04 record.
        {"to-ihex: two segments at the last address", record(0xFFFFFFFF, {0xAB, 0xFF}) + record(0xFFFFFFFF, {0xCD, 0xFF}),
         {"to-ihex", "in.fbin"}, 0,
         hex({upper(0xFFFF), ihex_record(0xFFFF, 0, {0xAB}), upper(0xFFFF), ihex_record(0xFFFF, 0, {0xCD})}), ""},
        {"to-ihex: the pad byte past the top is left out", record(0xFFFFFFFF, {0xAB, 0xFF}), {"to-ihex", "in.fbin"}, 0,
         hex({upper(0xFFFF), ihex_record(0xFFFF, 0, {0xAB})}), ""},
        {"to-ihex: without a log the last byte of every record is written", record(0x100, second),
         {"to-ihex", "in.fbin"}, 0, hex({ihex_record(0x100, 0, second)}), ""},
        {"to-ihex: the log's real lengths drop the pad bytes", example, {"to-ihex", "--log", "conv.log", "in.fbin"}, 0,
         hex({ihex_record(0, 0, slice(first, 0, 16)), ihex_record(0x10, 0, slice(first, 16, 16)),
              ihex_record(0x100, 0, {0x80, 0x81, 0x82})}),
         "",
         [](const fs::path &d) {
             write_file(d / "conv.log", "banner\n[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\r\n"
                                        "[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2c\nRead 35 bytes (0 kB)\n");
         }},
        {"to-ihex: a log of another file", example, {"to-ihex", "--log", "conv.log", "in.fbin", "out.hex"}, 1, "",
         "fbinary: conv.log: line for segment 1 (0x200, 0x3) does not match segment 1 at offset 0x2c (0x100, 0x4)\n",
         [](const fs::path &d) {
             write_file(d / "conv.log", "[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x200, 0x3\n");
         },
         "out.hex", ABSENT},
        {"to-ihex: a log that calls a data byte the pad", record(0x100, {1, 2}), {"to-ihex", "--log", "conv.log", "in.fbin"},
         1, "",
         "fbinary: conv.log: gives segment 0 at offset 0x0 an odd length, but its last byte is 0x02, not the pad 0xff\n",
         [](const fs::path &d) { write_file(d / "conv.log", "[Segment][0]: 0x100, 0x1 (0 kB) offset=0x0\n"); }},
        {"to-ihex: a log with a segment too many", record(0x100, {1, 2}), {"to-ihex", "--log", "conv.log", "in.fbin", "o.hex"},
         1, "", "fbinary: conv.log: names a segment 1 that the file does not hold\n",
         [](const fs::path &d) { write_file(d / "conv.log", "[Segment][0]: 0x100, 0x2\n[Segment][1]: 0x200, 0x2\n"); },
         "o.hex", ABSENT},
        {"to-ihex into a file", example, {"to-ihex", "in.fbin", "out.hex"}, 0, "", "", {}, "out.hex",
         hex({ihex_record(0, 0, slice(first, 0, 16)), ihex_record(0x10, 0, slice(first, 16, 16)),
              ihex_record(0x100, 0, second)})},
        {"to-ihex of a malformed file leaves no output file", record(0, first) + le32(7),
         {"to-ihex", "in.fbin", "out.hex"}, 1, "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of the "
         "file)\n",
         {}, "out.hex", ABSENT},
        {"to-ihex onto its own input", example, {"to-ihex", "in.fbin", "./in.fbin"}, 1, "",
         "fbinary: ./in.fbin: is an input of this command\n", {}, "in.fbin", example},
        {"to-ihex into a missing directory", example, {"to-ihex", "in.fbin", "no/out.hex"}, 1, "",
         "fbinary: no/out.hex: cannot create: No such file or directory\n", {}, "no/out.hex", ABSENT},
        {"to-ihex onto a full device", example, {"to-ihex", "in.fbin", "/dev/full"}, 1, "",
         "fbinary: /dev/full: write failed\n"},
        // A report that cannot be written is a failure.
        {.name = "list into a full standard output", .file = example, .args = {"list", "in.fbin"}, .exit_code = 1,
         .out = "", .err = write_failed, .stdout_to = "/dev/full"},
        {.name = "check into a full standard output", .file = example, .args = {"check", "in.fbin"}, .exit_code = 1,
         .out = "", .err = write_failed, .stdout_to = "/dev/full"},
        {.name = "list of a malformed file into a full standard output", .file = record(0, first) + le32(1),
         .args = {"list", "in.fbin"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of "
                "the file)\n" + write_failed,
         .stdout_to = "/dev/full"},
        // A head that runs past the top is refused before its data is read.
        {.name = "a head past the top with no data after it", .file = le32(1) + le32(0xFFFFFF00) + le32(0x1000),
         .args = {"check", "in.fbin"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: address 0xffffff00 with length 0x1000 runs past address "
                "0xffffffff\n"},
        {.name = "a hostile head past the top", .file = le32(1) + le32(0x80000000) + le32(0xFFFFFFFE) + "abcd",
         .args = {"check", "in.fbin"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: address 0x80000000 with length 0xfffffffe runs past "
                "address 0xffffffff\n"},
        // Longer than a chunk, so that the data of the first would go out.
        {.name = "to-ihex writes no data of a segment past the top", .file = record(0xFFFFE000, counting(0x3000)),
         .args = {"to-ihex", "in.fbin"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: address 0xffffe000 with length 0x3000 runs past address "
                "0xffffffff\n"},
        {.name = "a pad byte past the top, but the file ends before it", .file = record(0xFFFFFFFF, {0xAB, 0xFF}).substr(0, 13),
         .args = {"check", "in.fbin"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: length 0x2 runs past the end of the file (0x1 bytes of "
                "data from offset 0xc)\n"},
        // A segment of length 0: HEX has no way to keep it.
        {.name = "check of a segment of length 0", .file = record(0x40, {}), .args = {"check", "in.fbin"},
         .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: length 0, a segment without data\n"},
        {.name = "list stops at a segment of length 0", .file = record(0, first) + record(0x40, {}) + record(0x100, second),
         .args = {"list", "in.fbin"}, .exit_code = 1,
         .out = list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n",
         .err = "fbinary: in.fbin: segment 1 at offset 0x2c: length 0, a segment without data\n"},
        {.name = "to-ihex refuses a segment of length 0", .file = record(0x40, {}) + record(0x100, second),
         .args = {"to-ihex", "in.fbin", "out.hex"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: length 0, a segment without data\n",
         .output_path = "out.hex", .output = ABSENT},
        // OUT: never through a link, and removed only when this command made it.
        {.name = "to-ihex onto a symbolic link", .file = example, .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 1, .out = "", .err = "fbinary: out.hex: is a symbolic link; not written through\n",
         .setup = link_to_victim, .check = victim_kept},
        {.name = "to-ihex of a malformed file onto a symbolic link", .file = record(0, first) + le32(7),
         .args = {"to-ihex", "in.fbin", "out.hex"}, .exit_code = 1, .out = "",
         .err = "fbinary: out.hex: is a symbolic link; not written through\n", .setup = link_to_victim,
         .check = victim_kept},
        {.name = "to-ihex onto a dangling symbolic link", .file = example, .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 1, .out = "", .err = "fbinary: out.hex: is a symbolic link; not written through\n",
         .setup = [](const fs::path &d) { fs::create_symlink("made.hex", d / "out.hex"); },
         .output_path = "made.hex", .output = ABSENT,
         .check = [](const fs::path &d) { EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "out.hex"))); }},
        {.name = "a failed to-ihex keeps an OUT that was there before", .file = record(0, first) + le32(7),
         .args = {"to-ihex", "in.fbin", "out.hex"}, .exit_code = 1, .out = "",
         .err = "fbinary: in.fbin: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of "
                "the file)\nfbinary: out.hex: is incomplete; it existed before, so it is not removed\n",
         .setup = [](const fs::path &d) { write_file(d / "out.hex", "old"); }, .output_path = "out.hex",
         .output = ihex_record(0, 0, slice(first, 0, 16)) + "\n" + ihex_record(0x10, 0, slice(first, 16, 16)) + "\n"},
        {.name = "to-ihex over an OUT that was there before", .file = record(0x100, second),
         .args = {"to-ihex", "in.fbin", "out.hex"}, .exit_code = 0, .out = "", .err = "",
         .setup = [](const fs::path &d) { write_file(d / "out.hex", std::string(100, 'x')); },
         .output_path = "out.hex", .output = hex({ihex_record(0x100, 0, second)})},
        // usage
        {"no command", "", {}, 2, "", usage},
        {"unknown command", "", {"dump", "in.fbin"}, 2, "", usage},
        {"a record size other than 16 or 32", "", {"to-ihex", "--record-size", "8", "in.fbin"}, 2, "", usage},
    };
    return table;
}

TEST(Fbinary, Table) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "in.fbin", c.file);
        if (c.setup) c.setup(dir.path());
        std::vector<std::string> args = c.args;
        std::string program = FBINARY_PATH;
        if (c.stdout_to != nullptr) {
            args.insert(args.begin(), {"-c", std::string("exec \"$0\" \"$@\" >") + c.stdout_to, program});
            program = "/bin/sh";
        }
        const ProcessResult run = run_process(program, args, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (!c.output_path.empty()) {
            expect_file(dir / c.output_path, c.output);
        }
        if (c.check) c.check(dir.path());
        EXPECT_EQ(read_file(dir / "in.fbin"), c.file) << "the input changed";
    }
    // A failed to-ihex removes its output, but never a device.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// F-Binary files -> to-ihex -> kestrin give the same bytes back, whatever the
// layout of the segments.
TEST(Fbinary, RoundTripThroughKestrin) {
    struct Layout {
        const char *name;
        std::string file;
    } layouts[] = {
        {"one segment across two 64 KiB boundaries", record(0x0800FFF0, counting(0x10020))},
        {"adjacent segments", record(0x2000, counting(6)) + record(0x2006, counting(6, 9)) + record(0x200C, {1, 2})},
        {"adjacent at a 64 KiB boundary", record(0xFFF0, counting(0x10)) + record(0x10000, counting(4))},
        {"overlapping and out of order", record(0x3000, counting(0x40)) + record(0x3010, counting(8, 0x99)) +
                                             record(0x1000, counting(2))},
        {"the same address twice", record(0x500, {1, 2}) + record(0x500, {3, 4})},
        {"up to the top, then address 0", record(0xFFFFFF00, counting(0x100)) + record(0, counting(0x20))},
        {"a pad byte past the top", record(0xFFFFFFFF, {0x11, 0xFF})},
        {"twice the last address", record(0xFFFFFFFF, {0x11, 0xFF}) + record(0xFFFFFFFF, {0x22, 0xFF})},
        {"back into a block after data up to its end", record(0x2FFF0, counting(0x10)) + record(0x20000, {1, 2})},
        {"a trailing 0xff as data", record(0x40, {0xFF, 0xFF})},
        {"empty", ""},
    };
    for (const Layout &l : layouts) {
        for (const char *size : {"16", "32"}) {
            SCOPED_TRACE(std::string(l.name) + ", records of " + size);
            TempDir dir;
            fs::create_directory(dir / "log");
            write_file(dir / "in.fbin", l.file);
            const ProcessResult to_hex = run_process(FBINARY_PATH, {"to-ihex", "--record-size", size, "in.fbin", "back.hex"}, dir.path());
            ASSERT_EQ(to_hex.exit_code, 0) << to_hex.err;
            const ProcessResult back = run_process(KESTRIN_PATH, {"back.hex", "back.fbin"}, dir.path());
            ASSERT_EQ(back.exit_code, 0) << back.err;
            EXPECT_EQ(read_file(dir / "back.fbin"), l.file);
            // With the log of the second conversion the real lengths come back too.
            const ProcessResult again =
                run_process(FBINARY_PATH, {"to-ihex", "--log", "log/vantorel.dll.log", "back.fbin", "again.hex"}, dir.path());
            ASSERT_EQ(again.exit_code, 0) << again.err;
            const ProcessResult second_back = run_process(KESTRIN_PATH, {"again.hex", "again.fbin"}, dir.path());
            ASSERT_EQ(second_back.exit_code, 0) << second_back.err;
            EXPECT_EQ(read_file(dir / "again.fbin"), l.file);
        }
    }
}

// A log value past 32 bits is no segment line, whatever the width of long (32
// bits on Windows, where such a value used to be cut and taken). Runs the
// program that FBINARY_PROGRAM names through FBINARY_EMULATOR when they are
// set, so that the Windows build is checked too; its standard error then ends
// lines with "\r\n".
TEST(Fbinary, LogValuesPast32Bits) {
    const char *program = std::getenv("FBINARY_PROGRAM");
    const char *emulator = std::getenv("FBINARY_EMULATOR");
    const std::string line_end = emulator != nullptr ? "\r\n" : "\n";
    const struct {
        const char *name;
        std::string file;
        const char *log;
    } cases[] = {
        {.name = "an address past 32 bits", .file = record(0x100, {1, 2}),
         .log = "[Segment][0]: 0x100000100, 0x2 (0 kB) offset=0x0\n"},
        {.name = "a length past 32 bits", .file = record(0x100, {1, 2}),
         .log = "[Segment][0]: 0x100, 0x100000002 (0 kB) offset=0x0\n"},
        // Cut to 32 bits, the line would match a segment at 0xffffffff.
        {.name = "an address that a 32-bit reading makes 0xffffffff", .file = record(0xFFFFFFFF, {0xAB, 0xFF}),
         .log = "[Segment][0]: 0x100000000, 0x1 (0 kB) offset=0x0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "in.fbin", c.file);
        write_file(dir / "conv.log", c.log);
        std::vector<std::string> args = {"to-ihex", "--log", "conv.log", "in.fbin"};
        std::string run_with = program != nullptr ? program : FBINARY_PATH;
        if (emulator != nullptr) {
            args.insert(args.begin(), run_with);
            run_with = emulator;
        }
        const ProcessResult run = run_process(run_with, args, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "fbinary: conv.log: has no line for segment 0 at offset 0x0" + line_end);
    }
}

}  // namespace
