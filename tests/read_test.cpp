// Segment assembly: what reaches the sink, what is printed, what is returned.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ihex/assemble/ihex_read.h"
#include "result_codes.h"
#include "support/files.h"
#include "support/segment_recorder.h"

namespace {

// Feeds hex text to the reader and checks four things: the return value, the segments the sink
// received, standard output and standard error. Each test builds its text from records, runs it
// through this helper and compares the outcome. Data that follows on directly is gathered into one
// pending segment, which is handed over when a record breaks the run or the input ends; a failure
// before that drops it. The fail_at argument picks, counting from 0, the hand-over that the sink
// refuses, and the default of -1 refuses none.
ReadRun read_text(const std::string &text, int fail_at = -1) {
    std::string buffer = text;
    // fmemopen may reject a buffer of size 0, so empty text is read from an empty temporary file.
    // The size is passed explicitly, so NUL characters inside the text reach the reader.
    FILE *stream = text.empty() ? std::tmpfile() : fmemopen(buffer.data(), buffer.size(), "r");
    ReadRun run = run_reader(ihex_read, stream, fail_at);
    std::fclose(stream);
    return run;
}

// Its address field is 0. Where the data stopped elsewhere, that counts as a jump and "segment
// done" is printed before the EOF line; an end record addressed where the data stopped gives the
// two lines in the other order with a jump of 0.
const std::string eof = ":00000001FF";

TEST(Read, WorkedExample) {
    const ReadRun run = read_text(lines({ihex_record(0x0000, 0, counting(16)), ihex_record(0x0010, 0, counting(16, 16)),
                                         ihex_record(0x0100, 0, counting(8, 0x80)), eof}));
    EXPECT_EQ(run.result, 40);
    EXPECT_EQ(run.segments, (std::vector<Received>{{0x0, counting(32)}, {0x100, counting(8, 0x80)}}));
    EXPECT_EQ(run.out,
              "segment done @ line     3: type=0 addr=0x100 size=0x20 (0 kB) jump by e0\n"
              "segment done @ line     4: type=1 addr=0x0 size=0x8 (0 kB) jump by fffffef8\n"
              "EOF (type == 1) @ line     4\n"
              "Read 4 lines, 40 bytes (0 kB)\n");
    EXPECT_EQ(run.err, "");
}

TEST(Read, EmptyInput) {
    const ReadRun run = read_text("");
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.segments.empty());
    EXPECT_EQ(run.out, "Read 0 lines, 0 bytes (0 kB)\n");
}

// How the text is cut into lines: blank lines, NUL, line ends, missing EOF record.
TEST(Read, LineHandling) {
    const std::string data = ihex_record(0x0000, 0, counting(4));
    const std::string nul(1, '\0');
    struct Case {
        const char *name;
        std::string text;
        int32_t result;
        size_t segments;
        std::string out_tail;  // last line of standard output
        std::string err;
    } cases[] = {
        {"blank line before eof", data + "\n\n" + eof + "\n", IHEX_ERROR_START, 0, "", "ERROR at line 2: code = -1\n"},
        {"blank line after eof is never read", data + "\n" + eof + "\n\n", 4, 1, "Read 2 lines, 4 bytes (0 kB)\n", ""},
        {"lines after eof are never read", data + "\n" + eof + "\ngarbage\n", 4, 1, "Read 2 lines, 4 bytes (0 kB)\n",
         ""},
        {"NUL padding ends reading", data + "\n" + nul + nul + "\r\n \t\n" + std::string(3000, '\0') + "\n" + nul, 4, 1,
         "Read 1 lines, 4 bytes (0 kB)\n", ""},
        {"NUL padding after eof is never read", data + "\n" + eof + "\n" + nul + "garbage", 4, 1,
         "Read 2 lines, 4 bytes (0 kB)\n", ""},
        {"text after a NUL line", data + "\n" + nul + "garbage\n" + eof + "\n", IHEX_ERROR_NUL, 0, "",
         "ERROR at line 2: the line begins with NUL, but text follows it\n"},
        {"records after NUL padding", data + "\n" + nul + "\n" + std::string(5000, '\0') + "\n\n" + eof + "\n",
         IHEX_ERROR_NUL, 0, "", "ERROR at line 2: the line begins with NUL, but text follows it\n"},
        {"binary image passed as hex", nul + std::string("\x10\x20\x00\x08", 4) + nul + nul, IHEX_ERROR_NUL, 0, "",
         "ERROR at line 1: the line begins with NUL, but text follows it\n"},
        {"NUL inside a record", ":04000000" + std::string(1, '\0') + "1020304F6\n", IHEX_ERROR_SHORT, 0, "",
         "ERROR at line 1: code = -2\n"},
        {"no eof record", data + "\n", 4, 1,
         "segment done @ line     1: type=0 addr=0x4 size=0x4 (0 kB) jump by 0\nRead 1 lines, 4 bytes (0 kB)\n", ""},
        {"last line without line feed", data + "\n" + eof, 4, 1, "Read 2 lines, 4 bytes (0 kB)\n", ""},
        {"crlf line ends", data + "\r\n" + eof + "\r\n", 4, 1, "Read 2 lines, 4 bytes (0 kB)\n", ""},
        {"a text cut in a checksum, then a carriage return", data + "\n" + eof.substr(0, 10) + "\r", IHEX_ERROR_SHORT,
         0, "", "ERROR at line 2: code = -2\n"},
        {"CR-only line ends", data + "\r" + eof + "\r", IHEX_ERROR_CR_ONLY, 0, "",
         "ERROR at line 1: a record follows a carriage return in the line (CR-only line ends?)\n"},
        {"text after a carriage return is not looked at", data + "\r comment x\r\n" + eof + "\n", 4, 1,
         "Read 2 lines, 4 bytes (0 kB)\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadRun run = read_text(c.text);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.segments.size(), c.segments);
        EXPECT_TRUE(run.out.ends_with(c.out_tail)) << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

// A start code anywhere after the checksum begins a record that would be
// lost; any other text there is not looked at.
TEST(Read, StartCodeAfterTheChecksum) {
    const std::string first = ihex_record(0x0000, 0, counting(16));
    const std::string second = ihex_record(0x0010, 0, counting(16, 16));
    const std::string nul(1, '\0');
    // Reported when a ':' follows the checksum and no record follows a carriage return in the same
    // line.
    const std::string joined = "a start code ':' follows the checksum in the line (records joined on one line?)\n";
    // This message takes precedence: with " x:" before the carriage return and a record after it,
    // the line counts as CR-only, while ":x" followed by CR LF counts as joined.
    const std::string cr_only = "a record follows a carriage return in the line (CR-only line ends?)\n";
    // Records of 41 bytes with no line ends: 93 characters, 11 to a piece of 1023.
    std::string no_line_ends;
    // A record takes 1 + 8 + 82 + 2 = 93 characters and 11 * 93 = 1023, so each piece begins
    // exactly at a ':' and its first record is well formed. A reader that ignored the rest of the
    // piece would lose ten records out of eleven without an error.
    for (unsigned i = 0; i < 110; ++i) no_line_ends += ihex_record(41 * i, 0, counting(41, i));
    struct Case {
        const char *name;
        std::string text;
        int32_t result;
        // Empty marks the cases that succeed, where the 16 bytes of the first record are delivered
        // and the text behind it is ignored.
        std::string err;  // after "ERROR at line 1: ", or empty
    } cases[] = {
        {"joined", first + second + "\n" + eof + "\n", IHEX_ERROR_JOINED, joined},
        {"joined by a blank", first + " " + second + "\n" + eof + "\n", IHEX_ERROR_JOINED, joined},
        {"joined by a tab", first + "\t" + second + "\n" + eof + "\n", IHEX_ERROR_JOINED, joined},
        {"joined by a form feed", first + "\f" + second + "\n" + eof + "\n", IHEX_ERROR_JOINED, joined},
        {"joined, CR LF line end", first + second + "\r\n" + eof + "\r\n", IHEX_ERROR_JOINED, joined},
        {"joined in the last line, no line feed", first + eof, IHEX_ERROR_JOINED, joined},
        {"joined after the end-of-file record", eof + first + "\n", IHEX_ERROR_JOINED, joined},
        {"no line ends", no_line_ends, IHEX_ERROR_JOINED, joined},
        {"a colon deep in a comment", first + " ; " + std::string(400, '-') + " note: x\n" + eof + "\n",
         IHEX_ERROR_JOINED, joined},
        {"a colon alone", first + ":\n", IHEX_ERROR_JOINED, joined},
        {"a record after a NUL", first + nul + second + "\n" + eof + "\n", IHEX_ERROR_JOINED, joined},
        {"a record after a carriage return", first + "\r" + second + "\n", IHEX_ERROR_CR_ONLY, cr_only},
        {"a carriage return after a colon", first + " x:\r" + second + "\n", IHEX_ERROR_CR_ONLY, cr_only},
        {"a colon, then a carriage return", first + ":x\r\n", IHEX_ERROR_JOINED, joined},
        {"comment", first + " ; comment 12, FF\n" + eof + "\n", 16, ""},
        {"digits", first + "0123456789ABCDEF\n" + eof + "\n", 16, ""},
        {"blanks, tabs, form feeds and CRs", first + " \t\f\r \r\r\n" + eof + "\n", 16, ""},
        {"text after a NUL", first + nul + "x;y\r\n" + eof + "\n", 16, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadRun run = read_text(c.text);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.err, c.err.empty() ? "" : "ERROR at line 1: " + c.err);
        EXPECT_EQ(run.segments.size(), c.result > 0 ? 1u : 0u);
        if (c.result < 0) {
            // This covers the end record with a data record joined to it: the line is refused
            // before its EOF message is printed.
            EXPECT_EQ(run.out, "");
        }
    }
}

// A physical line is read in pieces of at most 1023 characters; each piece is
// a line of its own.
TEST(Read, LongLinesArePieces) {
    const std::string data = ihex_record(0x0000, 0, counting(4));
    for (size_t length : {1021u, 1022u, 1023u, 1024u, 3000u}) {
        SCOPED_TRACE(length);
        const std::string line = data + std::string(length - data.size(), ' ');
        const ReadRun run = read_text(line + "\n" + eof + "\n");
        if (length <= 1022) {
            EXPECT_EQ(run.result, 4);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.result, IHEX_ERROR_START);
            EXPECT_EQ(run.err, "ERROR at line 2: code = -1\n");
        }
    }
    // A piece that begins with ':' is a record of its own; a ':' one
    // character sooner is in the first piece, after its checksum.
    const std::string next = ihex_record(0x0004, 0, counting(2, 4)) + "\n" + eof + "\n";
    // Exactly 1023 characters and no line feed, so the record that follows opens the second piece.
    // It starts at address 4, where the first one stopped, and the two make one segment of 6
    // bytes.
    const std::string padded = data + std::string(1023 - data.size(), ' ');
    const ReadRun run = read_text(padded + next);
    EXPECT_EQ(run.result, 6);
    EXPECT_EQ(run.segments, (std::vector<Received>{{0x0, counting(6)}}));
    EXPECT_TRUE(run.out.ends_with("Read 3 lines, 6 bytes (0 kB)\n"));
    // One blank fewer makes the ':' character 1023 of the first piece, where it counts as joined.
    const ReadRun sooner = read_text(padded.substr(0, 1022) + next);
    EXPECT_EQ(sooner.result, IHEX_ERROR_JOINED);
    EXPECT_TRUE(sooner.segments.empty());
}

// When a record does not begin where the last one ended.
TEST(Read, Discontinuities) {
    struct Case {
        const char *name;
        std::vector<std::string> records;
        std::vector<Received> segments;
        std::string out;
    } cases[] = {
        {"data ending on a 64 KiB boundary",
         {ihex_record(0xFFF0, 0, counting(16)), eof},
         {{0xFFF0, counting(16)}},
         "EOF (type == 1) @ line     2\n"
         "segment done @ line     2: type=1 addr=0x10000 size=0x10 (0 kB) jump by 0\n"
         "Read 2 lines, 16 bytes (0 kB)\n"},
        {"carry across 64 KiB without an address record",
         {ihex_record(0xFFF0, 0, counting(16)), ihex_record(0x0000, 0, counting(16, 16)), ":00000001FF"},
         {{0xFFF0, counting(32)}},
         "segment done @ line     3: type=1 addr=0x10000 size=0x20 (0 kB) jump by fffffff0\n"
         "EOF (type == 1) @ line     3\n"
         "Read 3 lines, 32 bytes (0 kB)\n"},
        {"linear base where the data stopped continues the segment",
         {ihex_record(0xFFF0, 0, counting(16)), ":020000040001F9", ihex_record(0x0000, 0, counting(16, 16)),
          ihex_record(0x0010, 1, {})},
         {{0xFFF0, counting(32)}},
         "linear addr ext @ line     2: addr=0x10000\n"
         "EOF (type == 1) @ line     4\n"
         "segment done @ line     4: type=1 addr=0x10010 size=0x20 (0 kB) jump by 0\n"
         "Read 4 lines, 32 bytes (0 kB)\n"},
        {"linear base elsewhere ends the segment",
         {ihex_record(0x0000, 0, counting(4)), ":020000040800F2", ihex_record(0x0000, 0, counting(4, 4)),
          ihex_record(0x0004, 1, {})},
         {{0x0, counting(4)}, {0x08000000, counting(4, 4)}},
         "linear addr ext @ line     2: addr=0x8000000\n"
         "segment done @ line     2: type=4 addr=0x8000000 size=0x4 (0 kB) jump by 7fffffc\n"
         "EOF (type == 1) @ line     4\n"
         "segment done @ line     4: type=1 addr=0x8000004 size=0x4 (0 kB) jump by 0\n"
         "Read 4 lines, 8 bytes (0 kB)\n"},
        {"start address ends the last segment",
         {ihex_record(0x0000, 0, counting(4)), ":04000005080000CD22", eof},
         {{0x0, counting(4)}},
         "linear addr start @ line     2: addr=0x80000cd\n"
         "segment done @ line     2: type=5 addr=0x80000cd size=0x4 (0 kB) jump by 80000c9\n"
         "EOF (type == 1) @ line     3\n"
         "Read 3 lines, 4 bytes (0 kB)\n"},
        {"backward jump",
         {ihex_record(0x2000, 0, counting(16)), ihex_record(0x1000, 0, counting(16, 16)), ihex_record(0x1010, 1, {})},
         {{0x2000, counting(16)}, {0x1000, counting(16, 16)}},
         "segment done @ line     2: type=0 addr=0x1000 size=0x10 (0 kB) jump by ffffeff0\n"
         "EOF (type == 1) @ line     3\n"
         "segment done @ line     3: type=1 addr=0x1010 size=0x10 (0 kB) jump by 0\n"
         "Read 3 lines, 32 bytes (0 kB)\n"},
        {"repeated addresses are segments of their own",
         {ihex_record(0x0000, 0, counting(2)), ihex_record(0x0000, 0, counting(2, 9)), ihex_record(0x0002, 1, {})},
         {{0x0, counting(2)}, {0x0, counting(2, 9)}},
         "segment done @ line     2: type=0 addr=0x0 size=0x2 (0 kB) jump by fffffffe\n"
         "EOF (type == 1) @ line     3\n"
         "segment done @ line     3: type=1 addr=0x2 size=0x2 (0 kB) jump by 0\n"
         "Read 3 lines, 4 bytes (0 kB)\n"},
        {"empty data record elsewhere ends the run but sets no address",
         {ihex_record(0x0000, 0, counting(2)), ihex_record(0x0100, 0, {}), ihex_record(0x0200, 0, counting(2, 5)),
          ihex_record(0x0202, 1, {})},
         {{0x0, counting(2)}, {0x200, counting(2, 5)}},
         "segment done @ line     2: type=0 addr=0x100 size=0x2 (0 kB) jump by fe\n"
         "EOF (type == 1) @ line     4\n"
         "segment done @ line     4: type=1 addr=0x202 size=0x2 (0 kB) jump by 0\n"
         "Read 4 lines, 4 bytes (0 kB)\n"},
        {"a jump inside a run of records that keeps the offset's low byte",
         {ihex_record(0x0000, 0, counting(16)), ihex_record(0x0010, 0, counting(16, 16)),
          ihex_record(0x1020, 0, counting(16, 32)), ihex_record(0x1030, 0, counting(16, 48)),
          ihex_record(0x1040, 1, {})},
         {{0x0, counting(32)}, {0x1020, counting(32, 32)}},
         "segment done @ line     3: type=0 addr=0x1020 size=0x20 (0 kB) jump by 1000\n"
         "EOF (type == 1) @ line     5\n"
         "segment done @ line     5: type=1 addr=0x1040 size=0x20 (0 kB) jump by 0\n"
         "Read 5 lines, 64 bytes (0 kB)\n"},
        {"unaligned segment base adds the load offset",
         {":020000021234B6", ihex_record(0x0010, 0, counting(4)), ihex_record(0xFFFC, 0, counting(8, 4)),
          ihex_record(0x0004, 0, counting(1, 12)), ":00000001FF"},
         {{0x12350, counting(4)}, {0x2233C, counting(9, 4)}},
         "segment addr ext @ line     1: addr=0x12340\n"
         "segment done @ line     3: type=0 addr=0x2233c size=0x4 (0 kB) jump by ffe8\n"
         "segment done @ line     5: type=1 addr=0x22340 size=0x9 (0 kB) jump by fffffffb\n"
         "EOF (type == 1) @ line     5\n"
         "Read 5 lines, 13 bytes (0 kB)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadRun run = read_text(lines(c.records));
        EXPECT_EQ(run.segments, c.segments);
        EXPECT_EQ(run.out, c.out);
        size_t total = 0;
        for (const auto &s : c.segments) total += s.data.size();
        EXPECT_EQ(run.result, static_cast<int32_t>(total));
        EXPECT_EQ(run.err, "");
    }
}

TEST(Read, SegmentGrowsPast256KiB) {
    // Sets the base to 0x10000. No further address record follows, so the reader must carry into
    // each later 64 KiB block by itself.
    std::string text = ":020000040001F9\n";
    std::vector<unsigned char> expected;
    const size_t size = 0x40000 + 0x12345;
    // The length field of a record is one byte, so 255 is the most it can hold. The size is 336709
    // bytes, which makes 1320 full records and a last one of 109 bytes.
    for (size_t at = 0; at < size; at += 255) {
        // Each record starts counting from a different value than the one before, so a lost or
        // swapped record changes the compared bytes.
        const auto data = counting(std::min<size_t>(255, size - at), static_cast<unsigned>(at / 255));
        // Just the low 16 bits fit in the record. Since 257 * 255 = 65535, one record starts at
        // offset 0xFFFF and crosses the block boundary in the middle of its data; the next one has
        // offset 0x00FE.
        text += ihex_record(static_cast<unsigned>(at & 0xFFFF), 0, data) + "\n";
        expected.insert(expected.end(), data.begin(), data.end());
    }
    const ReadRun run = read_text(text + ":00000001FF\n");
    EXPECT_EQ(run.result, static_cast<int32_t>(size));
    // Must stop the test on failure, because the lines below index the first segment.
    ASSERT_EQ(run.segments.size(), 1u);
    EXPECT_EQ(run.segments[0].address, 0x10000u);
    EXPECT_EQ(run.segments[0].data, expected);
}

// Failures after some segments were handed over: those stay delivered, the
// pending one is dropped, and no summary line is written.
TEST(Read, FailuresKeepEarlierSegments) {
    const std::string text = lines({ihex_record(0x0000, 0, counting(4)), ihex_record(0x1000, 0, counting(4)),
                                    ihex_record(0x2000, 0, counting(4)), ":00000001FE"});
    const ReadRun decode = read_text(text);
    EXPECT_EQ(decode.result, IHEX_ERROR_CHECKSUM);
    EXPECT_EQ(decode.segments.size(), 2u);
    EXPECT_EQ(decode.err, "ERROR at line 4: code = -9\n");
    EXPECT_EQ(decode.out.find("Read "), std::string::npos);

    const ReadRun sink = read_text(text, 1);
    EXPECT_EQ(sink.result, -1);
    EXPECT_EQ(sink.segments.size(), 1u);
    EXPECT_EQ(sink.err, "");
    EXPECT_EQ(sink.out,
              "segment done @ line     2: type=0 addr=0x1000 size=0x4 (0 kB) jump by ffc\n"
              "segment done @ line     3: type=0 addr=0x2000 size=0x4 (0 kB) jump by ffc\n");

    const ReadRun last = read_text(lines({ihex_record(0x0000, 0, counting(4)), ihex_record(0x0004, 1, {})}), 0);
    EXPECT_EQ(last.result, -1);
    EXPECT_EQ(last.out,
              "EOF (type == 1) @ line     2\n"
              "segment done @ line     2: type=1 addr=0x4 size=0x4 (0 kB) jump by 0\n");
}

// A data record of any length with a wrong checksum is refused at its line,
// whether it starts the text or continues a run of records of its length,
// which the loop takes in one pass.
TEST(Read, WrongChecksumsOfDataRecords) {
    for (size_t count : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 255u}) {
        for (unsigned error : {1u, 0x80u, 0xFFu}) {
            for (unsigned line : {1u, 2u, 9u}) {
                std::vector<std::string> records;
                for (unsigned n = 1; n <= 10; ++n)
                    records.push_back(ihex_record(static_cast<unsigned>((n - 1) * count), 0, counting(count, n),
                                                  n == line ? error : 0));
                records.push_back(eof);
                SCOPED_TRACE(std::to_string(count) + " bytes, off by " + std::to_string(error) + " at line " +
                             std::to_string(line));
                const ReadRun run = read_text(lines(records));
                EXPECT_EQ(run.result, IHEX_ERROR_CHECKSUM);
                EXPECT_EQ(run.err, "ERROR at line " + std::to_string(line) + ": code = -9\n");
                EXPECT_EQ(run.segments.size(), 0u);
            }
        }
    }
}

// No byte may be placed under a wrong address at the top of the address space.
TEST(Read, TopOfAddressSpace) {
    const std::string top = ":02000004FFFFFC";
    const ReadRun single = read_text(lines({top, ihex_record(0xFFFF, 0, {0xAB}), ":00000001FF"}));
    EXPECT_EQ(single.result, 1);
    EXPECT_EQ(single.segments, (std::vector<Received>{{0xFFFFFFFF, {0xAB}}}));

    const ReadRun exact =
        read_text(lines({top, ihex_record(0xFF00, 0, counting(255)), ihex_record(0xFFFF, 0, {1}), ":00000001FF"}));
    EXPECT_EQ(exact.result, 256);
    EXPECT_EQ(exact.segments.size(), 1u);
    EXPECT_EQ(exact.segments[0].address, 0xFFFFFF00u);

    // A record without data may lie beyond the top; it places no byte.
    const ReadRun empty_beyond =
        read_text(lines({top, ihex_record(0xFFFF, 0, {0xAB}), ihex_record(0x1000, 0, {}), ":00000001FF"}));
    EXPECT_EQ(empty_beyond.result, 1);
    EXPECT_EQ(empty_beyond.segments, (std::vector<Received>{{0xFFFFFFFF, {0xAB}}}));

    // 02 records with the value 0xFFFF, each record one 64 KiB block higher
    // than the last: the one at 0xFFFFFFF0 is the last that fits.
    std::vector<std::string> climbing = {":02000002FFFFFE"};
    for (int i = 0; i < 65538; ++i) climbing.push_back(ihex_record(0xFFF0, 0, counting(16)));
    const size_t last_fitting = (0xFFFFFFF0u - 0x10FFE0u) / 0x10000u;

    struct Case {
        const char *name;
        std::vector<std::string> records;
        size_t segments;  // handed over before the failure
        std::string err;
    } wraps[] = {
        {"record crosses the top",
         {top, ihex_record(0xFFF0, 0, counting(32))},
         0,
         "ERROR at line 2: data runs past address 0xffffffff\n"},
        {"segment continues past the top",
         {top, ihex_record(0xFFF0, 0, counting(16)), ihex_record(0x0000, 0, counting(1))},
         0,
         "ERROR at line 3: data runs past address 0xffffffff\n"},
        {"data after a segment that ends at the top",
         {top, ":01FFFF005AA7", ":0110000011DE", ":00000001FF"},
         1,
         "ERROR at line 3: data runs past address 0xffffffff\n"},
        {"02 records climb past the top", climbing, last_fitting + 1,
         "ERROR at line " + std::to_string(last_fitting + 3) + ": data runs past address 0xffffffff\n"},
    };
    for (const Case &c : wraps) {
        SCOPED_TRACE(c.name);
        const ReadRun run = read_text(lines(c.records));
        EXPECT_EQ(run.result, IHEX_ERROR_WRAP);
        EXPECT_EQ(run.segments.size(), c.segments);
        for (const Received &seg : run.segments) EXPECT_LE(uint64_t{seg.address} + seg.data.size(), uint64_t{1} << 32);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Read, ReadErrorIsAFailure) {
    TempDir dir;
    FILE *stream = std::fopen(dir.path().c_str(), "r");  // Linux opens a directory; reading it fails
    ASSERT_NE(stream, nullptr);
    const ReadRun run = run_reader(ihex_read, stream);
    std::fclose(stream);
    // A failed read and the end of the input both yield no line. Without telling them apart, this
    // would pass for empty input, with result 0 and a summary line.
    EXPECT_EQ(run.result, IHEX_ERROR_READ);
    EXPECT_EQ(run.err, "ERROR at line 1: the input cannot be read\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.segments.empty());
}

}  // namespace

namespace {

// How reading ended, by both forms of the loop, for text in a file (which
// tells its position) and in a pipe (which is not searched after the
// end-of-file record, as it may not end).
TEST(Read, Endings) {
    const std::string record = ihex_record(0x1000, 0, counting(4));
    struct Ending {
        const char *name;
        std::string text;
        int32_t eof_line;
        bool text_after;
    };
    // A comment that goes on in the next piece, which is still its line.
    const std::string long_eof = eof + " ; " + std::string(1100, 'x');
    const Ending endings[] = {
        {"empty", "", 0, false},
        {"no end-of-file record", record + "\n", 0, false},
        {"NUL padding, no end-of-file record", record + "\n" + std::string(3, '\0'), 0, false},
        {"the record last, no line end", record + "\n" + eof, 2, false},
        {"blanks, tabs, line ends, NULs and 0x1A after it", record + "\n" + eof + std::string("\r\n \t\n\0\x1a\0", 8),
         2, false},
        {"a comment after its checksum", record + "\n" + eof + " ; end\n", 2, false},
        {"a second file joined", record + "\n" + eof + "\n" + record + "\n" + eof + "\n", 2, true},
        {"a comment line after it", record + "\n" + eof + "\n\n; built by make\n", 2, true},
        {"text after 0x1A", record + "\n" + eof + "\n\x1aX", 2, true},
        {"a long line of its own, then a record", record + "\n" + long_eof + "\n" + record + "\n", 2, true},
        {"a long line of its own, then blanks", record + "\n" + long_eof + "\n   \n", 2, false},
        {"text far after it", record + "\n" + eof + "\n" + std::string(300000, '\n') + "x", 2, true},
    };
    using ending_reader = int32_t (*)(FILE *, segment_sink, void *, ihex_ending *);
    const ending_reader fast = ihex_read;
    const ending_reader plain = ihex_read_plain;
    for (const Ending &e : endings) {
        for (ending_reader read : {fast, plain}) {
            for (bool file : {true, false}) {
                SCOPED_TRACE(std::string(e.name) + (read == fast ? ", fast" : ", plain") +
                             (file ? ", file" : ", pipe"));
                FILE *stream = std::tmpfile();
                std::fwrite(e.text.data(), 1, e.text.size(), stream);
                std::rewind(stream);
                FILE *pipe = nullptr;
                if (!file) {
                    // A pipe of the text: what tells no position.
                    pipe = popen(("cat /dev/fd/" + std::to_string(fileno(stream))).c_str(), "r");
                    ASSERT_NE(pipe, nullptr);
                }
                Recorder recorder;
                ihex_ending ending{-1, true};
                testing::internal::CaptureStdout();
                const int32_t result = read(file ? stream : pipe, record_segment, &recorder, &ending);
                testing::internal::GetCapturedStdout();
                EXPECT_EQ(result, e.text.empty() || e.text[0] != ':' ? 0 : 4);
                EXPECT_EQ(ending.eof_line, e.eof_line);
                EXPECT_EQ(ending.text_after, file && e.text_after);
                if (pipe != nullptr) pclose(pipe);
                std::fclose(stream);
            }
        }
    }
}

}  // namespace
