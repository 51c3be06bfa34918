// The fbinary program end to end: list, check and to-ihex on well-formed and
// malformed files, and HEX -> F-Binary -> HEX -> F-Binary round trips through
// kestrin.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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

// Gives v as four bytes, least significant first. Shifting makes the result independent of the
// byte order of the host: le32(0x100) is 00 01 00 00.
std::string le32(uint32_t v) {
    std::string s;
    // The cast keeps the low 8 bits of the shifted value, so no mask is needed.
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// One segment as it lies in the file: a head of three 32-bit words (header word, address, length)
// and then the data, 12 + data.size() bytes in all. record(0x100, {1, 2}) is therefore 14 bytes,
// and a segment after it starts at offset 0xe. The default word 1 is the one that check accepts.
// No pad is added here: callers that want one put a 0xFF at the end of data themselves.
std::string record(uint32_t address, const Bytes &data, uint32_t word = 1) {
    // The length is taken from data, so it agrees with what follows. Files whose length lies are
    // put together from le32() calls, or by cutting the result with substr().
    return le32(word) + le32(address) + le32(static_cast<uint32_t>(data.size())) +
           std::string(data.begin(), data.end());
}

// Copies n bytes that start at index from. There is no bounds check, so from + n must not exceed
// b.size(): slice(first, 16, 16) is the last call that fits in the 0x20 bytes of first.
Bytes slice(const Bytes &b, size_t from, size_t n) {
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

// Joins records into a whole HEX text, each on its own line that ends in "\n", with the
// end-of-file record last. An empty list gives the end-of-file record alone.
std::string hex(const std::vector<std::string> &records) {
    std::string text;
    for (const auto &r : records) text += r + "\n";
    return text + ":00000001FF\n";
}

// A record of type 04, which sets the upper 16 bits of the addresses after it; value is those 16
// bits, so upper(0x0801) stands before data at 0x08010000. In the expected texts upper(1) directly
// followed by upper(0) leaves the block and comes back to it: that pair marks where a new segment
// begins although its address runs on from the last one, as at 0x1002 after two bytes at 0x1000.
std::string upper(unsigned value) {
    // The high byte goes first, the other way round from le32(): HEX records hold the address in
    // big-endian order.
    return ihex_record(0, 4, {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

// Two segments, 0x20 bytes at 0 and 4 bytes at 0x100: 0x3c bytes.
const Bytes first = counting(0x20);
// The last byte can be read in two ways. Without a log it is data like the others; with a log that
// gives the segment 3 bytes it is the pad that makes the stored length even. The tests of lost and
// kept pad bytes rest on this 0xFF.
const Bytes second = {0x80, 0x81, 0x82, 0xFF};
// The second segment starts at 12 + 0x20 = 0x2c, and the file ends at 0x2c + 12 + 4 = 0x3c. These
// offsets return in the expected messages and in example_lines, so a change of first or second
// must be carried through to them.
const std::string example = record(0, first) + record(0x100, second);

// The log of a finished conversion: a banner line, the segment lines, then
// the closing lines with the sum of their lengths and the file written.
std::string finished_log(const std::string &segments, unsigned bytes, const std::string &wrote = "in.fbin") {
    // The kB figure is rounded to the nearest: 35 bytes give (35 + 512) / 1024 = 0, and 512 bytes
    // give 1. bytes is printed as given and not added up from segments, so a row can pass a wrong
    // sum on purpose. wrote is the path as the log names it, which the program resolves from the
    // directory above the log's own.
    return "Kestrin  V1.00\n" + segments + "Read " + std::to_string(bytes) + " bytes (" +
           std::to_string((bytes + 512) / 1024) + " kB)\nWrote " + wrote + "\n";
}

// The segment lines of example, as kestrin writes them for 0x20 and 3 bytes.
const std::string example_lines =
    "[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2c\n";
// 35 is 0x20 + 3, the real lengths from the log. The stored lengths would give 36, because the pad
// of the second segment counts there.
const std::string example_log = finished_log(example_lines, 35);

// Writes text as log/conv.log, after in.fbin and so not older than it.
std::function<void(const fs::path &)> with_log(const std::string &text) {
    // text is captured by value: the function is kept in the table and runs long after the
    // argument, often a temporary, is gone.
    return [text](const fs::path &d) {
        // An existing directory is no error for create_directory, so this works whether or not log
        // is there already.
        fs::create_directory(d / "log");
        write_file(d / "log" / "conv.log", text);
    };
}

// One run of the program in a fresh directory and what must come of it. Rows fill the fields by
// position or by name; with names the order must still be that of the declaration, so a new field
// belongs at the end or every row by position shifts. Fields with a default may be left out.
struct Case {
    const char *name;
    std::string file;               // written to in.fbin
    std::vector<std::string> args;  // after the program name
    // In the table 0 means done, 1 that a file or an output was refused or failed, and 2 a usage
    // mistake.
    int exit_code;
    // Compared as a whole, byte for byte, as is err. A run that fails may still have written part
    // of its output: list prints the segments before the faulty one.
    std::string out;
    std::string err;
    // Runs after in.fbin is written and before the program starts. Rows by position that give {}
    // here replace this default with an empty function, so it has to be tested before it is
    // called.
    std::function<void(const fs::path &)> setup = [](const fs::path &) {};
    // Relative to the directory of the run. It need not be the OUT argument: for a symbolic link
    // it names the file that the link leads to.
    std::string output_path = {};                           // checked when not empty
    std::string output = {};                                // its bytes, or ABSENT
    // Standard output then no longer reaches the test, so out must be empty in such a row.
    const char *stdout_to = nullptr;                        // a file standard output goes to instead
    std::function<void(const fs::path &)> check = nullptr;  // more to look at afterwards
};

// OUT names a symbolic link to a file of the user's.
void link_to_victim(const fs::path &d) {
    // The link is named by its bare target, which is resolved from the directory of the link, so
    // it works wherever the temporary directory lies.
    write_file(d / "victim.txt", "keep");
    fs::create_symlink("victim.txt", d / "out.hex");
}

// The state after a failed to-ihex through the link: neither the link nor the file behind it has
// changed. It expects link_to_victim() as the setup of the same row.
void victim_kept(const fs::path &d) {
    // symlink_status looks at the link itself. status would follow it and report the regular file
    // behind it, so the test could never see a link.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "out.hex")));
    EXPECT_EQ(read_file(d / "victim.txt"), "keep");
}

// The same message for list and check. When the input is faulty as well, it comes after the
// message about the input, as the row with a malformed file and a full standard output shows.
const std::string write_failed = "fbinary: standard output: write failed\n";
// The text of example without a log: the 0x20 bytes of first as two records of 16, then all four
// bytes of second, its last 0xFF included.
const std::string example_hex = ihex_record(0, 0, slice(first, 0, 16)) + "\n" +
                                ihex_record(0x10, 0, slice(first, 16, 16)) + "\n" + ihex_record(0x100, 0, second) +
                                "\n:00000001FF\n";
// What record(0, first) + le32(7) gives: after 0x2c bytes only 4 are left, too few for a head. The
// shortage is what gets reported, not the 7, which would be a wrong header word too.
const std::string cut_head =
    "fbinary: in.fbin: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of the file)\n";

// A usage mistake as GNU tools report one.
std::string usage_mistake(const std::string &what) {
    // Goes with exit code 2 and an empty standard output. what is the part that differs from
    // mistake to mistake.
    return "fbinary: " + what + "\nTry 'fbinary --help' for more information.\n";
}

// Comes out before the first segment is read, so it is expected even when list fails later. The
// last column is address + length - 1 with the stored length, pad included: 0x100 + 4 - 1 = 0x103.
const std::string list_head = "segment  offset      address     length      last\n";

// What check adds without a log.
std::string no_trailer(const std::string &path) {
    // Follows the "well formed" line on standard output and leaves the exit code at 0. With --log
    // the "whole" line stands in its place.
    return path +
           ": but with no trailer, a file cut at a segment boundary is well formed too; check --log LOG tells "
           "whether it is whole\n";
}

// Rows for addresses near the top follow one rule: data may not go past 0xffffffff, except for a
// single last byte 0xff, which is taken as the pad. So {0xAB, 0xFF} at 0xFFFFFFFF is well formed
// although its second byte would lie at 0x100000000, while {0xAB, 0xCD} there is refused, and so
// are 4 bytes at 0xFFFFFFFE, where two would lie past the top.
const std::vector<Case> &cases() {
    // 0x30 bytes that are placed at 0x10. With records of 32 the first one takes just 16 bytes, up
    // to the next multiple of 32 at 0x20, and the second takes the other 32.
    const Bytes big = counting(0x30, 0x10);
    // Built once, at the first call, when the constants above are ready. The records of to-ihex
    // end at multiples of the record size: 0x18 bytes at 0x0800FFF8 give 8 bytes up to 0x08010000,
    // then upper(0x0801) and the other 16. Offsets in the messages add up the same way in each
    // row: 0x2c after record(0, first), 0x3c after example, and data 12 bytes after its head.
    static const std::vector<Case> table = {
        // list and check on well-formed files
        {"list",
         example,
         {"list", "in.fbin"},
         0,
         list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n"
                     "      1  0x0000002c  0x00000100  0x00000004  0x00000103\n"
                     "total: 2 segments, 0x24 bytes of data and pad, file 0x3c bytes\n",
         ""},
        {"list of an empty file",
         "",
         {"list", "in.fbin"},
         0,
         list_head + "total: 0 segments, 0x0 bytes of data and pad, file 0x0 bytes\n",
         ""},
        {"check",
         example,
         {"check", "in.fbin"},
         0,
         "in.fbin: well formed: 2 segments, 0x3c bytes\n" + no_trailer("in.fbin"),
         ""},
        {"check of an empty file",
         "",
         {"check", "in.fbin"},
         0,
         "in.fbin: well formed: 0 segments, 0x0 bytes\n" + no_trailer("in.fbin"),
         ""},
        {"a pad byte just past the top of the address space",
         record(0xFFFFFFFF, {0xAB, 0xFF}),
         {"check", "in.fbin"},
         0,
         "in.fbin: well formed: 1 segments, 0xe bytes\n" + no_trailer("in.fbin"),
         ""},
        // check and list with the log: the whole image, or what is missing or more
        {"check --log: the whole image",
         example,
         {"check", "--log", "log/conv.log", "in.fbin"},
         0,
         "in.fbin: well formed: 2 segments, 0x3c bytes\n"
         "in.fbin: whole, as log/conv.log shows it: every segment at its offset and length, 0x23 bytes of data\n",
         "",
         with_log(example_log)},
        {"check --log: cut at a segment boundary",
         record(0, first),
         {"check", "--log", "log/conv.log", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: incomplete: its log's segment 1 at offset 0x2c (0x100, 0x3) is missing\n",
         with_log(example_log)},
        {"check --log: more after the last segment",
         example + record(0x200, {1, 2}),
         {"check", "--log", "log/conv.log", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: has more after the last segment of its log: segment 2 at offset 0x3c\n",
         with_log(example_log)},
        {"check --log: a segment at another offset than its log's",
         example,
         {"check", "--log", "log/conv.log", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 1 at offset 0x2c (0x100, 0x4) does not match its log's segment 1 at offset 0x2e "
         "(0x100, 0x3)\n",
         with_log(finished_log(
             "[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2e\n", 35))},
        {"check --log: a segment of another number than its log's",
         example,
         {"check", "--log", "log/conv.log", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0 (0x0, 0x20) does not match its log's segment 1 at offset 0x0 "
         "(0x0, 0x20)\n",
         with_log(finished_log(
             "[Segment][1]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][2]: 0x100, 0x3 (0 kB) offset=0x2c\n", 35))},
        {"check --log of an empty image",
         "",
         {"check", "--log", "log/conv.log", "in.fbin"},
         0,
         "in.fbin: well formed: 0 segments, 0x0 bytes\n"
         "in.fbin: whole, as log/conv.log shows it: every segment at its offset and length, 0x0 bytes of data\n",
         "",
         with_log(finished_log("", 0))},
        {"list --log: the whole image",
         example,
         {"list", "--log", "log/conv.log", "in.fbin"},
         0,
         list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n"
                     "      1  0x0000002c  0x00000100  0x00000004  0x00000103\n"
                     "total: 2 segments, 0x24 bytes of data and pad, file 0x3c bytes\n"
                     "in.fbin: whole, as log/conv.log shows it: every segment at its offset and length, 0x23 bytes of "
                     "data\n",
         "",
         with_log(example_log)},
        {"list --log: cut at a segment boundary",
         record(0, first),
         {"list", "--log", "log/conv.log", "in.fbin"},
         1,
         list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n",
         "fbinary: in.fbin: incomplete: its log's segment 1 at offset 0x2c (0x100, 0x3) is missing\n",
         with_log(example_log)},
        {"list --log: a log that calls a data byte the pad",
         record(0x100, {1, 2}),
         {"list", "--log", "log/conv.log", "in.fbin"},
         1,
         list_head + "      0  0x00000000  0x00000100  0x00000002  0x00000101\n",
         "fbinary: in.fbin: segment 0 at offset 0x0 ends in 0x02, where the odd length of its log puts the pad 0xff\n",
         with_log(finished_log("[Segment][0]: 0x100, 0x1 (0 kB) offset=0x0\n", 1))},
        // malformed files: the message names the segment and its offset
        {"header word not 1",
         record(0, first) + record(0x100, second, 2),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: header word 0x2, not 1\n"},
        {"header word 0",
         record(0, first, 0),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0: header word 0x0, not 1\n"},
        {"odd length",
         record(0, first) + record(0x100, {1, 2, 3}),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: odd length 0x3\n"},
        {"data past the end of the file",
         record(0, first) + record(0x100, second).substr(0, 14),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: length 0x4 runs past the end of the file (0x2 bytes of data "
         "from offset 0x38)\n"},
        {"a hostile length costs no more than the file",
         le32(1) + le32(0) + le32(0xFFFFFFFE) + "abcd",
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0: length 0xfffffffe runs past the end of the file (0x4 bytes of "
         "data from offset 0xc)\n"},
        {"head cut short",
         example + le32(1) + "x",
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 2 at offset 0x3c: the head is cut short (5 of 12 bytes before the end of the "
         "file)\n"},
        {"data past address 0xffffffff",
         record(0xFFFFFFF0, counting(0x12)),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0: address 0xfffffff0 with length 0x12 runs past address "
         "0xffffffff\n"},
        {"a last byte past the top that is no pad",
         record(0xFFFFFFFF, {0xAB, 0xCD}),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0: address 0xffffffff with length 0x2 runs past address "
         "0xffffffff\n"},
        {"two bytes past the top, the last a pad",
         record(0xFFFFFFFE, {1, 2, 3, 0xFF}),
         {"check", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0: address 0xfffffffe with length 0x4 runs past address "
         "0xffffffff\n"},
        {"list stops at the first fault",
         record(0, first) + record(0x100, {1, 2, 3}),
         {"list", "in.fbin"},
         1,
         list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n",
         "fbinary: in.fbin: segment 1 at offset 0x2c: odd length 0x3\n"},
        {"missing file",
         "",
         {"check", "none.fbin"},
         1,
         "",
         "fbinary: none.fbin: cannot open: No such file or directory\n"},
        {"a directory",
         "",
         {"list", "sub"},
         1,
         "",
         "fbinary: sub: is a directory\n",
         [](const fs::path &d) { fs::create_directory(d / "sub"); }},
        // to-ihex
        {"to-ihex: 16-byte records, aligned, 04 where the upper half changes",
         record(0x0800FFF8, counting(0x18)) + record(0x08020000, {1, 2}),
         {"to-ihex", "in.fbin"},
         0,
         hex({upper(0x0800), ihex_record(0xFFF8, 0, counting(8)), upper(0x0801), ihex_record(0, 0, counting(16, 8)),
              upper(0x0802), ihex_record(0, 0, {1, 2})}),
         ""},
        {"to-ihex: 32-byte records",
         record(0x10, big),
         {"to-ihex", "--record-size", "32", "in.fbin"},
         0,
         hex({ihex_record(0x10, 0, slice(big, 0, 16)), ihex_record(0x20, 0, slice(big, 16, 32))}),
         ""},
        {"to-ihex: a segment that begins where the last one ended keeps its boundary",
         record(0x1000, {1, 2}) + record(0x1002, {3, 4}),
         {"to-ihex", "in.fbin"},
         0,
         hex({ihex_record(0x1000, 0, {1, 2}), upper(1), upper(0), ihex_record(0x1002, 0, {3, 4})}),
         ""},
        {"to-ihex: data up to the top and a following segment at 0",
         record(0xFFFFFFFE, {1, 2}) + record(0, {3, 4}),
         {"to-ihex", "in.fbin"},
         0,
         hex({upper(0xFFFF), ihex_record(0xFFFE, 0, {1, 2}), upper(1), upper(0), ihex_record(0, 0, {3, 4})}),
         ""},
        // Found by fuzzing: after data up to 0xFFFFFFFF a reader that carries the
        // address on is back in block 0, so the second segment needs its 04 record.
        {"to-ihex: two segments at the last address",
         record(0xFFFFFFFF, {0xAB, 0xFF}) + record(0xFFFFFFFF, {0xCD, 0xFF}),
         {"to-ihex", "in.fbin"},
         0,
         hex({upper(0xFFFF), ihex_record(0xFFFF, 0, {0xAB}), upper(0xFFFF), ihex_record(0xFFFF, 0, {0xCD})}),
         ""},
        {"to-ihex: the pad byte past the top is left out",
         record(0xFFFFFFFF, {0xAB, 0xFF}),
         {"to-ihex", "in.fbin"},
         0,
         hex({upper(0xFFFF), ihex_record(0xFFFF, 0, {0xAB})}),
         ""},
        {"to-ihex: without a log the last byte of every record is written",
         record(0x100, second),
         {"to-ihex", "in.fbin"},
         0,
         hex({ihex_record(0x100, 0, second)}),
         ""},
        {"to-ihex: the log's real lengths drop the pad bytes",
         example,
         {"to-ihex", "--log", "log/conv.log", "in.fbin"},
         0,
         hex({ihex_record(0, 0, slice(first, 0, 16)), ihex_record(0x10, 0, slice(first, 16, 16)),
              ihex_record(0x100, 0, {0x80, 0x81, 0x82})}),
         "",
         with_log(finished_log("[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\r\n"
                               "[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2c\n",
                               35))},
        {"to-ihex: a log whose segments are not the file's",
         example,
         {"to-ihex", "--log", "log/conv.log", "in.fbin", "out.hex"},
         1,
         "",
         "fbinary: in.fbin: segment 1 at offset 0x2c (0x100, 0x4) does not match its log's segment 1 at offset 0x2c "
         "(0x200, 0x3)\n",
         with_log(finished_log(
             "[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x200, 0x3 (0 kB) offset=0x2c\n", 35)),
         "out.hex",
         ABSENT},
        {"to-ihex: a log that calls a data byte the pad",
         record(0x100, {1, 2}),
         {"to-ihex", "--log", "log/conv.log", "in.fbin"},
         1,
         "",
         "fbinary: in.fbin: segment 0 at offset 0x0 ends in 0x02, where the odd length of its log puts the pad 0xff\n",
         with_log(finished_log("[Segment][0]: 0x100, 0x1 (0 kB) offset=0x0\n", 1))},
        {"to-ihex: a log with a segment too many",
         record(0x100, {1, 2}),
         {"to-ihex", "--log", "log/conv.log", "in.fbin", "o.hex"},
         1,
         "",
         "fbinary: in.fbin: incomplete: its log's segment 1 at offset 0xe (0x200, 0x2) is missing\n",
         with_log(finished_log(
             "[Segment][0]: 0x100, 0x2 (0 kB) offset=0x0\n[Segment][1]: 0x200, 0x2 (0 kB) offset=0xe\n", 4)),
         "o.hex",
         ABSENT},
        {"to-ihex: a log of a failed run writes nothing",
         example,
         {"to-ihex", "--log", "log/conv.log", "in.fbin", "out.hex"},
         1,
         "",
         "fbinary: log/conv.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the conversion failed or was "
         "cut off\n",
         with_log("Kestrin  V1.00\n" + example_lines),
         "out.hex",
         ABSENT},
        {"to-ihex into a file",
         example,
         {"to-ihex", "in.fbin", "out.hex"},
         0,
         "",
         "",
         {},
         "out.hex",
         hex({ihex_record(0, 0, slice(first, 0, 16)), ihex_record(0x10, 0, slice(first, 16, 16)),
              ihex_record(0x100, 0, second)})},
        {"to-ihex of a malformed file leaves no output file",
         record(0, first) + le32(7),
         {"to-ihex", "in.fbin", "out.hex"},
         1,
         "",
         "fbinary: in.fbin: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of the "
         "file)\n",
         {},
         "out.hex",
         ABSENT},
        {"to-ihex onto its own input",
         example,
         {"to-ihex", "in.fbin", "./in.fbin"},
         1,
         "",
         "fbinary: ./in.fbin: is an input of this command\n",
         {},
         "in.fbin",
         example},
        {"to-ihex into a missing directory",
         example,
         {"to-ihex", "in.fbin", "no/out.hex"},
         1,
         "",
         "fbinary: no/out.hex: cannot create: No such file or directory\n",
         {},
         "no/out.hex",
         ABSENT},
        {"to-ihex onto a full device",
         example,
         {"to-ihex", "in.fbin", "/dev/full"},
         1,
         "",
         "fbinary: /dev/full: write failed\n"},
        // A report that cannot be written is a failure.
        {.name = "list into a full standard output",
         .file = example,
         .args = {"list", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = write_failed,
         .stdout_to = "/dev/full"},
        {.name = "check into a full standard output",
         .file = example,
         .args = {"check", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = write_failed,
         .stdout_to = "/dev/full"},
        {.name = "list of a malformed file into a full standard output",
         .file = record(0, first) + le32(1),
         .args = {"list", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 1 at offset 0x2c: the head is cut short (4 of 12 bytes before the end of "
                "the file)\n" +
                write_failed,
         .stdout_to = "/dev/full"},
        // A head that runs past the top is refused before its data is read.
        {.name = "a head past the top with no data after it",
         .file = le32(1) + le32(0xFFFFFF00) + le32(0x1000),
         .args = {"check", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: address 0xffffff00 with length 0x1000 runs past address "
                "0xffffffff\n"},
        {.name = "a hostile head past the top",
         .file = le32(1) + le32(0x80000000) + le32(0xFFFFFFFE) + "abcd",
         .args = {"check", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: address 0x80000000 with length 0xfffffffe runs past "
                "address 0xffffffff\n"},
        // Longer than a chunk, so that the data of the first would go out.
        {.name = "to-ihex writes no data of a segment past the top",
         .file = record(0xFFFFE000, counting(0x3000)),
         .args = {"to-ihex", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: address 0xffffe000 with length 0x3000 runs past address "
                "0xffffffff\n"},
        {.name = "a pad byte past the top, but the file ends before it",
         .file = record(0xFFFFFFFF, {0xAB, 0xFF}).substr(0, 13),
         .args = {"check", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: length 0x2 runs past the end of the file (0x1 bytes of "
                "data from offset 0xc)\n"},
        // A segment of length 0: HEX has no way to keep it.
        {.name = "check of a segment of length 0",
         .file = record(0x40, {}),
         .args = {"check", "in.fbin"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: length 0, a segment without data\n"},
        {.name = "list stops at a segment of length 0",
         .file = record(0, first) + record(0x40, {}) + record(0x100, second),
         .args = {"list", "in.fbin"},
         .exit_code = 1,
         .out = list_head + "      0  0x00000000  0x00000000  0x00000020  0x0000001f\n",
         .err = "fbinary: in.fbin: segment 1 at offset 0x2c: length 0, a segment without data\n"},
        {.name = "to-ihex refuses a segment of length 0",
         .file = record(0x40, {}) + record(0x100, second),
         .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 1,
         .out = "",
         .err = "fbinary: in.fbin: segment 0 at offset 0x0: length 0, a segment without data\n",
         .output_path = "out.hex",
         .output = ABSENT},
        // OUT: replaced whole when every record is written, or left as it was;
        // a link stays a link, and the file it leads to is replaced.
        {.name = "to-ihex onto a symbolic link",
         .file = example,
         .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 0,
         .out = "",
         .err = "",
         .setup = link_to_victim,
         .output_path = "victim.txt",
         .output = example_hex,
         .check = [](const fs::path &d) { EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "out.hex"))); }},
        {.name = "to-ihex of a malformed file onto a symbolic link",
         .file = record(0, first) + le32(7),
         .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 1,
         .out = "",
         .err = cut_head,
         .setup = link_to_victim,
         .check = victim_kept},
        {.name = "to-ihex onto a dangling symbolic link",
         .file = example,
         .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 0,
         .out = "",
         .err = "",
         .setup = [](const fs::path &d) { fs::create_symlink("made.hex", d / "out.hex"); },
         .output_path = "made.hex",
         .output = example_hex,
         .check = [](const fs::path &d) { EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "out.hex"))); }},
        {.name = "a failed to-ihex keeps an OUT that was there before",
         .file = record(0, first) + le32(7),
         .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 1,
         .out = "",
         .err = cut_head,
         .setup = [](const fs::path &d) { write_file(d / "out.hex", "old"); },
         .output_path = "out.hex",
         .output = "old"},
        {.name = "to-ihex over an OUT that was there before",
         .file = record(0x100, second),
         .args = {"to-ihex", "in.fbin", "out.hex"},
         .exit_code = 0,
         .out = "",
         .err = "",
         .setup = [](const fs::path &d) { write_file(d / "out.hex", std::string(100, 'x')); },
         .output_path = "out.hex",
         .output = hex({ihex_record(0x100, 0, second)})},
        // usage
        {"no command", "", {}, 2, "", usage_mistake("missing command")},
        {"unknown command", "", {"dump", "in.fbin"}, 2, "", usage_mistake("unknown command 'dump'")},
        {"a record size other than 16 or 32",
         "",
         {"to-ihex", "--record-size", "8", "in.fbin"},
         2,
         "",
         usage_mistake("invalid record size '8': 16 or 32")},
        {"a record size after =, the option after the file",
         record(0x100, {1, 2}),
         {"to-ihex", "in.fbin", "--record-size=32"},
         0,
         ihex_record(0x100, 0, {1, 2}) + "\n:00000001FF\n",
         ""},
    };
    // A static table, so the reference stays good after the return.
    return table;
}

// Runs each row in a directory of its own, so no row sees the files of another. After the
// comparison of exit code and streams come the checks that hold for every row: the input is
// unchanged and no temporary file is left.
TEST(Fbinary, Table) {
    for (const Case &c : cases()) {
        // Puts the name of the row into each failure message of this pass. Without it a failure
        // would name just the line in the loop.
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Written for every row, also for those whose arguments name another file or none, because
        // the check for an unchanged input below reads it back.
        write_file(dir / "in.fbin", c.file);
        // After in.fbin and not before: a log that setup writes must not be older than the file,
        // or the program refuses it. The test for an empty function is for rows that give {}.
        if (c.setup) c.setup(dir.path());
        std::vector<std::string> args = c.args;
        std::string program = FBINARY_PATH;
        if (c.stdout_to != nullptr) {
            // The shell takes the word after its script as $0 and the rest as "$@", so list
            // in.fbin becomes: /bin/sh -c 'exec "$0" "$@" >/dev/full' PROGRAM list in.fbin.
            // Quoting keeps each argument whole. With exec the program takes the place of the
            // shell, and the exit code is its own. program has to go into args here, before the
            // next line changes it.
            args.insert(args.begin(), {"-c", std::string("exec \"$0\" \"$@\" >") + c.stdout_to, program});
            program = "/bin/sh";
        }
        // The rows name files relative to this directory, and the messages repeat those names, so
        // the expected text holds no path of the temporary directory.
        const ProcessResult run = run_process(program, args, dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // Rows without an output_path make no claim about files. Where a run must not create its
        // output, the path is given together with ABSENT.
        if (!c.output_path.empty()) {
            expect_file(dir / c.output_path, c.output);
        }
        // Before dir goes out of scope at the end of the pass, which is when its files can still
        // be looked at.
        if (c.check) c.check(dir.path());
        // Matters most for the row that names its own input as OUT, but holds after successes and
        // failures alike.
        EXPECT_EQ(read_file(dir / "in.fbin"), c.file) << "the input changed";
        // Goes into subdirectories too. Failed runs are covered as well as successful ones, so a
        // temporary file must be gone after an error in the middle of the writing.
        for (const auto &entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << "left beside OUT: " << entry.path();
        }
    }
    // A failed to-ihex never removes a device.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// F-Binary files -> to-ihex -> kestrin give the same bytes back, whatever the
// layout of the segments.
TEST(Fbinary, RoundTripThroughKestrin) {
    // Each layout is one that a careless trip through HEX would change. 0x10020 bytes from
    // 0x0800FFF0 end at 0x08020010 and so cross 0x08010000 and 0x08020000; 6 bytes at 0x2000 end
    // at 0x2006, where the next segment begins and must not be merged; 0x10 bytes at 0x2FFF0 end
    // at 0x30000, after which the next one goes back to 0x20000. All lengths are even, since an
    // odd one is malformed.
    struct Layout {
        const char *name;
        std::string file;
    } layouts[] = {
        {"one segment across two 64 KiB boundaries", record(0x0800FFF0, counting(0x10020))},
        {"adjacent segments", record(0x2000, counting(6)) + record(0x2006, counting(6, 9)) + record(0x200C, {1, 2})},
        {"adjacent at a 64 KiB boundary", record(0xFFF0, counting(0x10)) + record(0x10000, counting(4))},
        {"overlapping and out of order",
         record(0x3000, counting(0x40)) + record(0x3010, counting(8, 0x99)) + record(0x1000, counting(2))},
        {"the same address twice", record(0x500, {1, 2}) + record(0x500, {3, 4})},
        {"up to the top, then address 0", record(0xFFFFFF00, counting(0x100)) + record(0, counting(0x20))},
        {"a pad byte past the top", record(0xFFFFFFFF, {0x11, 0xFF})},
        {"twice the last address", record(0xFFFFFFFF, {0x11, 0xFF}) + record(0xFFFFFFFF, {0x22, 0xFF})},
        {"back into a block after data up to its end", record(0x2FFF0, counting(0x10)) + record(0x20000, {1, 2})},
        {"a trailing 0xff as data", record(0x40, {0xFF, 0xFF})},
        {"empty", ""},
    };
    // A failed ASSERT below leaves the whole test, so the layouts after it are not tried. A failed
    // EXPECT lets the loop go on.
    for (const Layout &l : layouts) {
        // The record size changes the HEX text but must not change the bytes that come back.
        for (const char *size : {"16", "32"}) {
            SCOPED_TRACE(std::string(l.name) + ", records of " + size);
            TempDir dir;
            // kestrin's log is read from this directory further down, so it is made before the
            // first conversion.
            fs::create_directory(dir / "log");
            write_file(dir / "in.fbin", l.file);
            const ProcessResult to_hex =
                run_process(FBINARY_PATH, {"to-ihex", "--record-size", size, "in.fbin", "back.hex"}, dir.path());
            // The next step reads back.hex, so there is no point in going on without it. The
            // program's own message is shown with the failure.
            ASSERT_EQ(to_hex.exit_code, 0) << to_hex.err;
            const ProcessResult back = run_process(KESTRIN_PATH, {"back.hex", "back.fbin"}, dir.path());
            ASSERT_EQ(back.exit_code, 0) << back.err;
            // Equal bytes mean equal segments too, because the heads with their addresses and
            // lengths are part of the file. For {0x11, 0xFF} at the last address to-ihex leaves
            // out the 0xFF, and kestrin has to put it back as the pad.
            EXPECT_EQ(read_file(dir / "back.fbin"), l.file);
            // With the log of the second conversion the real lengths come back too.
            const ProcessResult again = run_process(
                FBINARY_PATH, {"to-ihex", "--log", "log/vantorel.dll.log", "back.fbin", "again.hex"}, dir.path());
            // This run has to come before the next conversion, which replaces the log with one
            // that names again.fbin. Here the log still names back.fbin, as it must to be taken.
            ASSERT_EQ(again.exit_code, 0) << again.err;
            const ProcessResult second_back = run_process(KESTRIN_PATH, {"again.hex", "again.fbin"}, dir.path());
            ASSERT_EQ(second_back.exit_code, 0) << second_back.err;
            // The two 0xFF bytes at 0x40 are the telling layout here: the log gives the length 2,
            // so the last one is data and must survive, though it looks like a pad.
            EXPECT_EQ(read_file(dir / "again.fbin"), l.file);
        }
    }
}

// check --log with the logs of real conversions: the whole image, the same
// image cut at a segment boundary, the log of a failed run and that of
// another image.
TEST(Fbinary, CheckWithTheLogsOfKestrin) {
    // Relative, so it serves both as an argument for runs inside dir and, joined to dir, as a path
    // for the test itself.
    const std::string log = "log/vantorel.dll.log";
    // Segments of 3 and 4 bytes at 0x100 and 0x200.
    const std::string whole =
        lines({ihex_record(0x100, 0, {1, 2, 3}), ihex_record(0x200, 0, {4, 5, 6, 7}), ":00000001FF"});
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "whole.hex", whole);
    // The third line is a record that breaks off. The two before it are good, so the run gets
    // through its data before it fails.
    write_file(dir / "bad.hex", lines({ihex_record(0x100, 0, {1, 2, 3}), ihex_record(0x200, 0, {4, 5}), ":0100"}));
    // Returns the exit code instead of checking it, because one of the calls below is meant to
    // fail.
    const auto kestrin = [&](const char *in, const char *out) {
        return run_process(KESTRIN_PATH, {in, out}, dir.path()).exit_code;
    };
    // Takes the log as it is at the moment of the call. Each conversion in between replaces it, so
    // the order of the calls to kestrin and check matters.
    const auto check = [&](const char *file) {
        return run_process(FBINARY_PATH, {"check", "--log", log, file}, dir.path());
    };

    // Two outputs with the same bytes. out.fbin has to come second: there is one log, and it then
    // names out.fbin and no longer other.fbin.
    ASSERT_EQ(kestrin("whole.hex", "other.fbin"), 0);
    ASSERT_EQ(kestrin("whole.hex", "out.fbin"), 0);
    // The 3 bytes of the first segment are stored as 4, so each segment takes 12 + 4 = 0x10 bytes
    // and the file 0x20. The log counts real data: 3 + 4 = 7.
    ProcessResult run = check("out.fbin");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "out.fbin: well formed: 2 segments, 0x20 bytes\n"
              "out.fbin: whole, as log/vantorel.dll.log shows it: every segment at its offset and length, 0x7 "
              "bytes of data\n");
    EXPECT_EQ(run.err, "");

    // Its bytes would match the log in full. It is refused for its name alone, before anything
    // goes to standard output.
    run = check("other.fbin");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "fbinary: log/vantorel.dll.log: is the log of a conversion that wrote out.fbin (from here "
              "log/../out.fbin), not other.fbin\n");

    // Cut after the first segment, as a copy that stopped there would be:
    // well formed, but not whole.
    const auto log_time = fs::last_write_time(dir / log);
    // 16 is the 12-byte head and the 4 stored bytes of the first segment, so the cut falls on the
    // boundary. Resizing also gives the file a new time, later than that of the log.
    fs::resize_file(dir / "out.fbin", 16);
    // Shows why the log is needed: without it the cut file passes.
    ASSERT_EQ(run_process(FBINARY_PATH, {"check", "out.fbin"}, dir.path()).exit_code, 0);
    // The age is looked at before the segments, so the message speaks of the older log and not yet
    // of the missing segment.
    run = check("out.fbin");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "fbinary: log/vantorel.dll.log: is older than out.fbin: the file has changed since, or the log "
              "is left from an earlier conversion\n");
    // Gives the file the time of the log. A log as old as its file is taken, so the next check
    // gets as far as comparing segments and finds the one at 0x10 missing.
    fs::last_write_time(dir / "out.fbin", log_time);
    run = check("out.fbin");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "fbinary: out.fbin: incomplete: its log's segment 1 at offset 0x10 (0x200, 0x4) is missing\n");

    // A run that fails at its last line writes both segments, but not the
    // closing lines. kestrin removes what it wrote; a host of the library
    // keeps it, as this copy of the same two segments does.
    ASSERT_EQ(kestrin("bad.hex", "failed.fbin"), 1);
    // Needed for the copy below too: copy_file throws when its target exists.
    ASSERT_FALSE(fs::exists(dir / "failed.fbin"));
    fs::copy_file(dir / "other.fbin", dir / "failed.fbin");
    // The file by itself has nothing wrong with it, so the refusal that follows comes from the log
    // alone.
    ASSERT_EQ(run_process(FBINARY_PATH, {"check", "failed.fbin"}, dir.path()).exit_code, 0);
    // The copy was made after the log was written, and the log names no file at all. What is
    // reported is the missing end of the log, which comes before the questions of name and age.
    run = check("failed.fbin");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "fbinary: log/vantorel.dll.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the "
              "conversion failed or was cut off\n");
}

// A conversion whose log cannot be written still succeeds, and the old log
// stays. to-ihex and sum then refuse it instead of taking its lengths, which
// here would drop a real 0xff byte: the first image has 3 bytes where the
// second has the same bytes and 0xff, stored alike.
TEST(Fbinary, StaleLogsOfKestrin) {
    TempDir dir;
    fs::create_directory(dir / "log");
    // Three bytes are stored with a pad: 01 02 03 ff, 16 bytes with the head. The four bytes of
    // the next file are stored as the same 16, so nothing in the F-Binary file tells the two
    // images apart. Only the lengths 3 and 4 in their logs do.
    write_file(dir / "three.hex", lines({ihex_record(0x100, 0, {1, 2, 3}), ":00000001FF"}));
    write_file(dir / "four.hex", lines({ihex_record(0x100, 0, {1, 2, 3, 0xFF}), ":00000001FF"}));
    // ASSERT_EQ returns from this lambda, not from the test, so after a failed conversion the test
    // goes on and its later checks may fail as well.
    const auto kestrin = [&](const char *in, const char *out) {
        ASSERT_EQ(run_process(KESTRIN_PATH, {in, out}, dir.path()).exit_code, 0) << in;
    };
    const fs::path log = dir / "log" / "vantorel.dll.log";
    // Runs both commands on file and expects each to fail with why, the text after the name of the
    // log. An empty standard output shows that the log is judged before the first record or sum is
    // written.
    const auto refused = [&](const char *file, const std::string &why) {
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"to-ihex", "--log", "log/vantorel.dll.log", file}, {"sum", "--log", "log/vantorel.dll.log", file}}) {
            // Both commands give the same message, so the trace is what tells which of them
            // failed.
            SCOPED_TRACE(args[0] + " " + file);
            const ProcessResult run = run_process(FBINARY_PATH, args, dir.path());
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "fbinary: log/vantorel.dll.log: " + why + "\n");
        }
    };

    // The log of three.hex into another file.
    kestrin("four.hex", "four.fbin");
    // The second conversion leaves its own log, with length 3 and the name three.fbin. In the
    // other order the log would belong to four.fbin and be taken.
    kestrin("three.hex", "three.fbin");
    // Makes sure that the files are alike, so that the refusal below can only come from the name
    // in the log.
    ASSERT_EQ(read_file(dir / "three.fbin"), read_file(dir / "four.fbin"));
    refused("four.fbin",
            "is the log of a conversion that wrote three.fbin (from here log/../three.fbin), not four.fbin");

    // The log of three.hex into the same file, which four.hex has rewritten
    // since without a log: set aside and put back, as if it had never been
    // replaced.
    kestrin("three.hex", "out.fbin");
    // Moves the log out of the way, so that the conversion of four.hex cannot write over it.
    fs::rename(log, dir / "log" / "kept.log");
    kestrin("four.hex", "out.fbin");
    // Replaces the log that the conversion of four.hex has written. Now the log names the right
    // file but gives length 3 where the image has 4 bytes; with the names in order, the age is all
    // that is left to tell.
    fs::rename(dir / "log" / "kept.log", log);
    // Two writes in quick succession may get the same time, and a log of equal age is taken.
    // Setting it a full second back makes the result independent of how finely the file system
    // keeps time.
    fs::last_write_time(log, fs::last_write_time(dir / "out.fbin") - std::chrono::seconds(1));
    refused("out.fbin",
            "is older than out.fbin: the file has changed since, or the log is left from an earlier "
            "conversion");
}

// The program that FBINARY_PROGRAM names, through FBINARY_EMULATOR when they
// are set, so that the Windows build is checked too; its standard error then
// ends lines with "\r\n", which text() gives.
ProcessResult run_fbinary(std::vector<std::string> args, const fs::path &cwd) {
    // Each variable works on its own: without FBINARY_PROGRAM the program at FBINARY_PATH is run,
    // with or without an emulator.
    const char *program = std::getenv("FBINARY_PROGRAM");
    const char *emulator = std::getenv("FBINARY_EMULATOR");
    std::string run_with = program != nullptr ? program : FBINARY_PATH;
    if (emulator != nullptr) {
        // The emulator becomes the program that is started, and the real one its first argument,
        // ahead of the command. args is a copy, so the caller's list stays as it was.
        args.insert(args.begin(), run_with);
        return run_emulated(emulator, args, cwd);
    }
    return run_process(run_with, args, cwd);
}

// Asks only whether the variable is set, so an empty value counts as well. It has to agree with
// the test in run_fbinary(), since text() relies on it for the line ends.
bool emulated() {
    return std::getenv("FBINARY_EMULATOR") != nullptr;
}

// Turns an expected message into the form in which the run gives it: "a\n" becomes "a\r\n" under
// the emulator and stays the same otherwise. For standard error; the tests that use it compare
// standard output just with the empty string.
std::string text(const std::string &lines) {
    std::string stored;
    for (char c : lines) {
        // The '\r' goes in before the '\n' is added below, and other characters pass through
        // unchanged.
        if (c == '\n' && emulated()) stored += '\r';
        stored += c;
    }
    return stored;
}

// A log value past 32 bits is no segment line, whatever the width of long (32
// bits on Windows, where such a value used to be cut and taken).
TEST(Fbinary, LogValuesPast32Bits) {
    // In the first two cases the low 32 bits are just what the file holds: 0x100000100 cut to 32
    // bits is 0x100, and 0x100000002 is 2. A reader that cut the values would accept these logs,
    // so the cases fail if one ever does. The sum and the file name in each log are right, which
    // leaves the segment line as the one thing to refuse.
    const struct {
        const char *name;
        std::string file;
        std::string log;
    } cases[] = {
        {.name = "an address past 32 bits",
         .file = record(0x100, {1, 2}),
         .log = finished_log("[Segment][0]: 0x100000100, 0x2 (0 kB) offset=0x0\n", 2)},
        {.name = "a length past 32 bits",
         .file = record(0x100, {1, 2}),
         .log = finished_log("[Segment][0]: 0x100, 0x100000002 (0 kB) offset=0x0\n", 2)},
        // Cut to 32 bits, the line would match a segment at 0xffffffff.
        {.name = "an address that a 32-bit reading makes 0xffffffff",
         .file = record(0xFFFFFFFF, {0xAB, 0xFF}),
         .log = finished_log("[Segment][0]: 0x100000000, 0x1 (0 kB) offset=0x0\n", 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "in.fbin", c.file);
        // with_log() only makes the function; the second pair of brackets calls it at once.
        // in.fbin is already there, so the log is not the older of the two.
        with_log(c.log)(dir.path());
        const ProcessResult run = run_fbinary({"to-ihex", "--log", "log/conv.log", "in.fbin"}, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, text("fbinary: log/conv.log: line 2 is no \"[Segment]\" line that the converter writes\n"));
    }
}

// Every command that takes a log refuses one that is not the file's own: of
// a run that failed or was cut off, of another file, older than the file,
// or not as the converter writes it; and takes the file's own by any name.
TEST(Fbinary, OnlyTheFilesOwnLog) {
    using Dir = const fs::path &;
    // The lengths are chosen for the limit of 255 characters. "Wrote " + here + "in.fbin" is 6 +
    // 242 + 7 = 255 and counts as cut. With here.substr(2) and "/in.fbin" it is 6 + 240 + 8 = 254,
    // the longest that is taken. Each "./" leaves the path where it is, so both still lead to
    // in.fbin.
    std::string here;  // "./" 121 times: 242 characters
    for (int i = 0; i < 121; ++i) here += "./";
    // A case is the text of a log, where it lies and what is changed afterwards; in.fbin holds
    // example in all of them. A case without err is one where the log must be taken.
    const struct {
        const char *name;
        // A function and not a string, because some logs name the file by its absolute path or by
        // the name of the temporary directory, which is not known before the run.
        std::function<std::string(Dir)> log;
        // Also decides what a relative "Wrote" path means: it is resolved from the directory above
        // the one that holds the log. From sub/log/conv.log the name in.fbin means sub/in.fbin,
        // and ../in.fbin is the right one.
        std::string log_path = "log/conv.log";
        // Empty by default, so it is tested before the call. It runs last before the program,
        // which lets it change times, replace the log or remove it.
        std::function<void(Dir)> setup = nullptr;  // after the log is written
        std::string err = {};                      // none when the log is taken
        // For what cannot be set up for the Windows build under the emulator; such a case is
        // skipped there.
        bool unix_only = false;
    } cases[] = {
        // The conversion failed or was cut off.
        {.name = "a run that failed at its second segment",
         .log =
             [](Dir) {
                 // Every segment line is complete and matches the file, so it is the missing
                 // closing lines alone that give the failed run away.
                 return "Kestrin  V1.00\n[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n"
                        "[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2c\n";
             },
         .err =
             "fbinary: log/conv.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the conversion failed or "
             "was cut off\n"},
        {.name = "a run that failed before any segment",
         .log = [](Dir) { return "Kestrin  V1.00\n\n"; },
         .err =
             "fbinary: log/conv.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the conversion failed or "
             "was cut off\n"},
        {.name = "an empty log",
         .log = [](Dir) { return ""; },
         .err =
             "fbinary: log/conv.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the conversion failed or "
             "was cut off\n"},
        {.name = "a log cut off inside a segment line",
         .log =
             [](Dir) { return "Kestrin  V1.00\n[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x100, 0x"; },
         .err =
             "fbinary: log/conv.log: incomplete: no \"Read\" and \"Wrote\" lines at its end: the conversion failed or "
             "was cut off\n"},
        {.name = "a \"Read\" line without the \"Wrote\" line",
         .log = [](Dir) { return "Kestrin  V1.00\n" + example_lines + "Read 35 bytes (0 kB)\n"; },
         .err =
             "fbinary: log/conv.log: incomplete: no \"Wrote\" line after the \"Read\" line: the conversion failed or "
             "was cut off\n"},
        {.name = "a \"Wrote\" line without its line end",
         .log = [](Dir) { return "Kestrin  V1.00\n" + example_lines + "Read 35 bytes (0 kB)\nWrote in.fbin"; },
         .err = "fbinary: log/conv.log: incomplete: its \"Wrote\" line has no end: the conversion failed or was cut "
                "off\n"},
        // Which file it wrote.
        {.name = "a log of another file with the same bytes",
         .log = [](Dir) { return finished_log(example_lines, 35, "other.fbin"); },
         .setup = [](Dir d) { fs::copy_file(d / "in.fbin", d / "other.fbin"); },
         .err = "fbinary: log/conv.log: is the log of a conversion that wrote other.fbin (from here "
                "log/../other.fbin), not in.fbin\n"},
        {.name = "a log of a file that is gone",
         .log = [](Dir) { return finished_log(example_lines, 35, "gone.fbin"); },
         .err = "fbinary: log/conv.log: is the log of a conversion that wrote gone.fbin (from here log/../gone.fbin), "
                "not in.fbin\n"},
        {.name = "a relative path is relative to the directory that holds the log's",
         .log = [](Dir) { return example_log; },
         .log_path = "sub/log/conv.log",
         .err = "fbinary: sub/log/conv.log: is the log of a conversion that wrote in.fbin (from here "
                "sub/log/../in.fbin), not in.fbin\n"},
        {.name = "a \"Wrote\" line cut at 255 characters, though what is left names the file",
         .log =
             [here](Dir) {
                 // 255 characters without a line end after them. The name that is left does lead
                 // to in.fbin, but a longer name cut at this point would look just the same, so it
                 // is not taken.
                 return "Kestrin  V1.00\n" + example_lines + "Read 35 bytes (0 kB)\nWrote " + here + "in.fbin";
             },
         .err = "fbinary: log/conv.log: its \"Wrote\" line is cut at 255 characters, so the file it names is not "
                "known\n"},
        {.name = "the longest \"Wrote\" line that is not cut",
         .log = [here](Dir) { return finished_log(example_lines, 35, here.substr(2) + "/in.fbin"); }},
        {.name = "the file by its absolute path",
         .log = [](Dir d) { return finished_log(example_lines, 35, (d / "in.fbin").string()); }},
        {.name = "the file by a hard link",
         .log = [](Dir) { return finished_log(example_lines, 35, "alias.fbin"); },
         .setup = [](Dir d) { fs::create_hard_link(d / "in.fbin", d / "alias.fbin"); }},
        {.name = "the file through a symbolic link",
         .log = [](Dir) { return finished_log(example_lines, 35, "link.fbin"); },
         .setup = [](Dir d) { fs::create_symlink("in.fbin", d / "link.fbin"); }},
        {.name = "a log moved to another log directory, relative to it",
         .log = [](Dir) { return finished_log(example_lines, 35, "../in.fbin"); },
         .log_path = "sub/log/conv.log"},
        {.name = "a log given without a directory",
         .log = [](Dir d) { return finished_log(example_lines, 35, d.filename().string() + "/in.fbin"); },
         .log_path = "conv.log"},
        {.name = "a log stored with CR LF line ends",
         .log =
             [](Dir) {
                 // The text of example_log with "\r\n" for each "\n". The '\r' must not end up in
                 // the name of the file or in the last field of a segment line.
                 return std::string(
                     "Kestrin  V1.00\r\n[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\r\n"
                     "[Segment][1]: 0x100, 0x3 (0 kB) offset=0x2c\r\nRead 35 bytes (0 kB)\r\nWrote in.fbin\r\n");
             }},
        // When it was written.
        {.name = "a log older than the file",
         .log = [](Dir) { return example_log; },
         .setup =
             [](Dir d) {
                 // Set from the time of in.fbin and not from the clock, so the log is older by
                 // exactly one second.
                 fs::last_write_time(d / "log" / "conv.log",
                                     fs::last_write_time(d / "in.fbin") - std::chrono::seconds(1));
             },
         .err = "fbinary: log/conv.log: is older than in.fbin: the file has changed since, or the log is left from an "
                "earlier conversion\n"},
        {.name = "a log as old as the file",
         .log = [](Dir) { return example_log; },
         .setup = [](Dir d) { fs::last_write_time(d / "log" / "conv.log", fs::last_write_time(d / "in.fbin")); }},
        // Not as the converter writes it.
        {.name = "a byte count that is not the sum of the segments",
         .log = [](Dir) { return finished_log(example_lines, 36); },
         .err = "fbinary: log/conv.log: says \"Read 36 bytes\", but its segments hold 35\n"},
        {.name = "a segment line without its offset",
         .log =
             [](Dir) {
                 return finished_log("[Segment][0]: 0x0, 0x20 (0 kB) offset=0x0\n[Segment][1]: 0x100, 0x3\n", 35);
             },
         .err = "fbinary: log/conv.log: line 3 is no \"[Segment]\" line that the converter writes\n"},
        {.name = "a second \"Wrote\" line",
         .log = [](Dir) { return example_log + "Wrote in.fbin\n"; },
         .err = "fbinary: log/conv.log: has more after its \"Wrote\" line than the converter writes\n"},
        {.name = "a \"Wrote\" line with a NUL byte",
         .log = [](Dir) { return finished_log(example_lines, 35, std::string("in.fbin\0x", 9)); },
         .err = "fbinary: log/conv.log: its \"Wrote\" line holds a NUL byte, which no path does\n"},
        // No log to read.
        {.name = "a missing log",
         .log = [](Dir) { return example_log; },
         .log_path = "none/conv.log",
         .setup = [](Dir d) { fs::remove_all(d / "none"); },
         .err = "fbinary: none/conv.log: cannot open: No such file or directory\n"},
        {.name = "a directory",
         .log = [](Dir) { return example_log; },
         .log_path = "log/conv.log",
         .setup =
             [](Dir d) {
                 // The loop has already written a regular file under this name, which has to go
                 // before the directory can take its place.
                 fs::remove(d / "log" / "conv.log");
                 fs::create_directory(d / "log" / "conv.log");
             },
         .err = "fbinary: log/conv.log: is a directory\n"},
        {.name = "a pipe",
         .log = [](Dir) { return example_log; },
         .setup =
             [](Dir d) {
                 // The name must be free here as well: mkfifo fails when something exists under
                 // it.
                 fs::remove(d / "log" / "conv.log");
                 // Nothing opens the other end of the pipe, so a program that simply opened it for
                 // reading would wait forever. The expected message therefore also shows that the
                 // kind of file is found out without such a wait.
                 ASSERT_EQ(mkfifo((d / "log" / "conv.log").c_str(), 0600), 0);
             },
         .err = "fbinary: log/conv.log: is not a regular file, and a log is read twice\n",
         .unix_only = true},
    };
    for (const auto &c : cases) {
        // Leaves out the case for all four commands, before a directory is made for it.
        if (c.unix_only && emulated()) continue;
        // All four must give the same message and exit code for the same log, so a command with
        // checks of its own that differ would show up here.
        for (const char *command : {"check", "list", "to-ihex", "sum"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            // New for each command and not just for each case, because setup may remove or replace
            // files and the next command needs the same start.
            TempDir dir;
            write_file(dir / "in.fbin", example);
            // Makes every missing directory on the way, such as sub and sub/log. For "conv.log"
            // the parent is dir itself, which exists, and that is no error.
            fs::create_directories((dir / c.log_path).parent_path());
            // Written after in.fbin, so without a setup that changes the times the log is not
            // older than the file.
            write_file(dir / c.log_path, c.log(dir.path()));
            if (c.setup) c.setup(dir.path());
            // to-ihex gets no OUT here and writes to standard output, so the check for an empty
            // output below covers it like the others.
            const ProcessResult run = run_fbinary({command, "--log", c.log_path, "in.fbin"}, dir.path());
            // The exit code follows from err, so a case cannot ask for a message together with
            // success.
            EXPECT_EQ(run.exit_code, c.err.empty() ? 0 : 1);
            EXPECT_EQ(run.err, text(c.err));
            if (!c.err.empty()) {
                // Even list prints nothing, not so much as its heading: the log is judged before
                // the output begins. For a log that is taken the output differs from command to
                // command and is not compared here.
                EXPECT_EQ(run.out, "");
            }
        }
    }
}

}  // namespace
