// The per-segment messages, built without printf, against the printf
// conversions they stand for.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "diagnostics/conversion_text.h"
#include "diagnostics/log_lines.h"
#include "diagnostics/message_format.h"
#include "fbinary/fbinary_writer.h"
#include "ihex/assemble/segment.h"
#include "kilobytes.h"
#include "support/debug_recorder.h"

namespace {

// Compares message text built by hand with what snprintf gives for the same values. The first test
// runs the number formatters one at a time through a small wrapper that turns the filled buffer
// and returned length into a string. The other two go through the code that emits whole lines: one
// captures standard output around a segment hand-over, the other reads back the debug texts
// recorded while segments go to a temporary file. That last test expects numbers and offsets that
// run on from call to call, so it restarts the writer first.
constexpr int32_t int_min = std::numeric_limits<int32_t>::min();
constexpr int32_t int_max = std::numeric_limits<int32_t>::max();

// The string is built from the buffer and the returned length, so the formatter need not write a
// NUL, and a wrong length shows up as a mismatch.
template <class F>
std::string piece(F format) {
    char out[FORMAT_LINE_MAX];
    return {out, format(out)};
}

TEST(Format, PiecesMatchPrintf) {
    // Every digit count, both sides of where the digits are made eight at a time.
    for (int32_t v :
         {0,     1,      -1,      9,       10,       99,       100,      1234,      -1234,     9999,    10000,  99999,
          -9999, 100000, 1000000, 9999999, 10000000, 10203040, 99999999, 100000000, 123456789, int_min, int_max}) {
        SCOPED_TRACE(v);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d", v);
        EXPECT_EQ(piece([v](char *o) { return format_decimal(o, v); }), expected);
        std::snprintf(expected, sizeof expected, "%5d", v);
        EXPECT_EQ(piece([v](char *o) { return format_decimal_5(o, v); }), expected);
    }
    // Every value of up to three digits, and the edges beyond.
    std::vector<uint32_t> narrow = {0xABCDEFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t v = 0; v < 0x1000; ++v) narrow.push_back(v);
    for (uint32_t v : narrow) {
        SCOPED_TRACE(v);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%x", v);
        EXPECT_EQ(piece([v](char *o) { return format_hex(o, v); }), expected);
    }
    // Every digit count and every digit value, and offsets past 4 GiB.
    std::vector<uint64_t> wide = {0x100000000u,        0x123456789u,        0xFFFFFFFF00000000u,
                                  0xFFFFFFFFFFFFFFFFu, 0x8000000000000000u, 0xA0000000Bu};
    for (int shift = 0; shift < 64; shift += 4) {
        wide.push_back(uint64_t{0xF} << shift);
        wide.push_back((uint64_t{1} << shift) - 1);
        wide.push_back(0x0123456789ABCDEFu >> shift);
        wide.push_back(0xFEDCBA9876543210u >> shift);
    }
    for (uint64_t v : wide) {
        SCOPED_TRACE(v);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%" PRIx64, v);
        EXPECT_EQ(piece([v](char *o) { return format_hex(o, v); }), expected);
    }
}

// Reads neither argument, which lets the test below pass a segment whose length is far larger than
// its data.
int32_t ignore(const segment *, void *) {
    return 0;
}

// The whole "segment done" line, at the edges of every value it shows.
TEST(Format, SegmentDoneLineMatchesPrintf) {
    struct Case {
        int32_t line;
        int32_t type;
        uint64_t address;
        int32_t length;
        uint32_t jump;
    } cases[] = {
        {.line = 1, .type = 0, .address = 0, .length = 1, .jump = 0},
        {.line = 99999, .type = 1, .address = 0xFFFFFFFF, .length = 511, .jump = 0xFFFFFFFF},
        {.line = 100000, .type = 255, .address = uint64_t{1} << 32, .length = 512, .jump = 0x10},
        {.line = int_max, .type = 5, .address = 0x8000000, .length = 1535, .jump = 0xfffffef8},
        {.line = 0, .type = 4, .address = 0x1fff0000, .length = 1536, .jump = 0x17fdffe9},
        {.line = 12345, .type = 2, .address = 0x12350, .length = 1 << 30, .jump = 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        uint8_t data[1] = {0};
        segment seg{data, c.length, 0, 1};
        const ihex_state ihex{.line = c.line, .address = c.address, .length = 0, .type = c.type, .delta = 0};
        char expected[FORMAT_LINE_MAX];
        std::snprintf(expected, sizeof expected,
                      "segment done @ line %5d: type=%d addr=0x%x size=0x%x (%d kB) jump by %x\n", c.line, c.type,
                      static_cast<uint32_t>(c.address), c.length, kilobytes(c.length), c.jump);
        testing::internal::CaptureStdout();
        conversion_report.segment_done(conversion_report.context, &ihex, &seg, c.jump);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        // The segment buffer itself prints nothing.
        testing::internal::CaptureStdout();
        segment_hand_over(&seg, ignore, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// The writer's "[Segment]" log line, through a run of segments whose lengths
// and addresses reach the edges of each figure.
TEST(Format, SegmentLogLineMatchesPrintf) {
    struct Case {
        uint32_t address;
        int32_t length;
    } cases[] = {{0, 1}, {0xFFFFFFFF, 1}, {0x8000000, 511}, {0x10, 512}, {0xFFFFFF00, 1535}, {0xABCDEF, 1536}};
    // As long as the largest case, so each segment can point at the same bytes.
    std::vector<uint8_t> data(1536, 0x5A);
    FILE *sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    // The expected lines count from segment 0 at offset 0, and the comparison at the end covers
    // the whole list of texts, so both must start fresh.
    fbinary_restart();
    debug_texts().clear();
    std::vector<std::string> expected;
    uint64_t offset = 0;
    int32_t number = 0;
    for (const Case &c : cases) {
        const segment seg{data.data(), c.length, c.address, c.length};
        char line[FORMAT_LINE_MAX];
        std::snprintf(line, sizeof line, "[Segment][%d]: 0x%x, 0x%x (%d kB) offset=0x%" PRIx64 "\n", number++,
                      c.address, c.length, kilobytes(c.length), offset);
        expected.push_back(line);
        const int32_t written = fbinary_write_segment(&seg, sink);
        ASSERT_GT(written, 0);
        // Adds what the writer reports rather than the segment length, so each line shows where
        // its segment starts in the output.
        offset += static_cast<uint64_t>(written);
    }
    std::fclose(sink);
    EXPECT_EQ(debug_texts(), expected);
}

// Each log line that fbinary reads back, through the library's writer and
// fbinary's parser of the one grammar: what is written is read as written.
TEST(Format, LogLinesReadBackAsWritten) {
    struct Case {
        int32_t number;
        uint32_t address;
        int32_t length;
        uint64_t offset;
    } cases[] = {{0, 0, 1, 0}, {int_max, 0xFFFFFFFF, int_max, UINT64_MAX}, {12, 0x8000000, 1536, uint64_t{1} << 32}};
    for (const Case &c : cases) {
        char line[LOG_LINE_MAX];
        const size_t n = log_line_segment(line, c.number, c.address, c.length, c.offset);
        EXPECT_EQ(std::strlen(line), n);
        log_segment fields{};
        ASSERT_TRUE(log_line_is_segment(line));
        ASSERT_TRUE(log_line_parse_segment(line, &fields)) << line;
        EXPECT_EQ(fields.number, static_cast<uint64_t>(c.number));
        EXPECT_EQ(fields.address, c.address);
        EXPECT_EQ(fields.length, static_cast<uint32_t>(c.length));
        EXPECT_EQ(fields.offset, c.offset);
        uint64_t bytes = 0;
        EXPECT_FALSE(log_line_parse_read(line, &bytes));
        log_line_read(line, c.length);
        ASSERT_TRUE(log_line_parse_read(line, &bytes)) << line;
        EXPECT_EQ(bytes, static_cast<uint64_t>(c.length));
        EXPECT_FALSE(log_line_parse_segment(line, &fields));
    }
    for (const size_t length : {size_t{1}, size_t{100}, LOG_MESSAGE_MAX - 7, LOG_MESSAGE_MAX - 6, size_t{400}}) {
        SCOPED_TRACE(length);
        const std::string path(length, 'p');
        char line[LOG_LINE_MAX];
        const size_t n = log_line_wrote(line, path.c_str());
        char expected[LOG_LINE_MAX];
        std::snprintf(expected, sizeof expected, "Wrote %s\n", path.c_str());
        EXPECT_EQ(std::string(line, n), expected);
        const char *read = nullptr;
        size_t read_length = 0;
        const log_wrote form = log_line_parse_wrote(line, n, &read, &read_length);
        if (length <= LOG_MESSAGE_MAX - 7) {
            ASSERT_EQ(form, log_wrote::whole);
            EXPECT_EQ(std::string(read, read_length), path);
        } else {
            EXPECT_EQ(form, log_wrote::cut);
        }
    }
}

}  // namespace
