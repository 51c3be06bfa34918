// Inputs beyond the counts of a conversion: more data than a signed 32-bit
// total counts, more lines than a signed 32-bit line number counts, more data
// than one segment holds. Read from generated streams of gigabytes of text,
// so they run only in the optimised build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ihex/assemble/ihex_read.h"
#include "support/segment_recorder.h"
#include "result_codes.h"
#include "support/files.h"

namespace {

// Nine segments of 1052688 records of 255 bytes, each after an 04 record
// at a base of its own (segment number × 256 MiB): eight make 2147483520 bytes, 127 short of the
// limit, and the first record of the ninth goes past it.
constexpr unsigned records_per_segment = 1052688;
constexpr unsigned segments = 9;

struct Generator {
    unsigned segments;
    unsigned records_per_segment;
    unsigned segment = 0;
    unsigned record = 0;  // 0 is the segment's 04 record
    uint32_t offset = 0;
    std::string pending = {};
    size_t pending_at = 0;
    std::string data_digits = std::string(2 * 255, 'A');

    bool next_line() {
        if (segment == segments) return false;
        if (record == 0) {
            pending = ihex_record(0, 4, {static_cast<unsigned char>(segment << 4), 0}) + "\n";
            offset = 0;
        } else {
            // 255 bytes of 0xAA: the checksum depends only on the load offset.
            const unsigned sum = 255 + (offset >> 8 & 0xFF) + (offset & 0xFF) + 255 * 0xAA;
            char head[10], tail[4];
            std::snprintf(head, sizeof head, ":FF%04X00", offset & 0xFFFF);
            std::snprintf(tail, sizeof tail, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            pending.assign(head).append(data_digits).append(tail);
            offset += 255;
        }
        pending_at = 0;
        if (++record > records_per_segment) {
            record = 0;
            ++segment;
        }
        return true;
    }

    static ssize_t read(void *cookie, char *buffer, size_t size) {
        auto *g = static_cast<Generator *>(cookie);
        size_t written = 0;
        while (written < size) {
            if (g->pending_at == g->pending.size() && !g->next_line()) break;
            const size_t n = std::min(size - written, g->pending.size() - g->pending_at);
            std::memcpy(buffer + written, g->pending.data() + g->pending_at, n);
            g->pending_at += n;
            written += n;
        }
        return static_cast<ssize_t>(written);
    }
};

struct Tally {
    unsigned segments = 0;
    int64_t bytes = 0;
    bool all_full = true;
};

int32_t tally_segment(const segment *seg, void *context) {
    auto *tally = static_cast<Tally *>(context);
    tally->all_full &= seg->length == int32_t{records_per_segment * 255};
    tally->all_full &= seg->address == tally->segments * 0x10000000u;
    ++tally->segments;
    tally->bytes += seg->length;
    return seg->length;
}

TEST(TotalLimit, MoreThanInt32MaxBytesIsAnError) {
    Generator generator{.segments = segments, .records_per_segment = records_per_segment};
    FILE *stream = fopencookie(&generator, "r", {Generator::read, nullptr, nullptr, nullptr});
    ASSERT_NE(stream, nullptr);
    Tally tally;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t result = ihex_read(stream, tally_segment, &tally);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    std::fclose(stream);

    const unsigned failing_line = 8 * (records_per_segment + 1) + 2;
    EXPECT_EQ(result, IHEX_ERROR_TOTAL);
    EXPECT_EQ(err, "ERROR at line " + std::to_string(failing_line) + ": more than 2147483647 data bytes\n");
    EXPECT_EQ(tally.segments, 8u);
    EXPECT_EQ(tally.bytes, int64_t{8} * records_per_segment * 255);
    EXPECT_TRUE(tally.all_full);
}

}  // namespace

// One segment of more than 2^30 bytes: the record that would take it past
// the limit is named before the process ends as when memory runs out.
TEST(TotalLimit, SegmentOfMoreThanOneGibibyteEndsTheProcess) {
    constexpr unsigned records = (SEGMENT_MAX_CAPACITY + 254) / 255 + 1;
    const auto convert = [] {
        Generator generator{.segments = 1, .records_per_segment = records};
        FILE *stream = fopencookie(&generator, "r", {Generator::read, nullptr, nullptr, nullptr});
        Recorder recorder;
        ihex_read(stream, record_segment, &recorder);
    };
    const unsigned failing_line = SEGMENT_MAX_CAPACITY / 255 + 2;
    EXPECT_EXIT(convert(), testing::ExitedWithCode(1),
                "^ERROR at line " + std::to_string(failing_line) +
                    ": more than 1073741824 bytes in one segment\n"
                    "segment buf malloc\n$");
}

// A stream that tells its position, so that it is read in blocks, of one data
// byte and then empty data records that continue the segment, each a line.
struct EmptyRecords {
    uint64_t lines;
    uint64_t at = 0;  // characters given
    static constexpr char first[] = ":0100000000FF\n";
    static constexpr char empty[] = ":00000100FF\n";
    static constexpr uint64_t line = sizeof empty - 1;
    // Many empty records at once, so that making the text costs little.
    std::string block = [] {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += empty;
        return text;
    }();

    static ssize_t read(void *cookie, char *buffer, size_t size) {
        auto *g = static_cast<EmptyRecords *>(cookie);
        const uint64_t head = sizeof first - 1;
        const uint64_t end = head + (g->lines - 1) * line;
        size_t written = 0;
        while (written < size && g->at < end) {
            const uint64_t within = g->at < head ? g->at : (g->at - head) % g->block.size();
            const char *text = g->at < head ? first + within : g->block.data() + within;
            const uint64_t left = g->at < head ? head - within : g->block.size() - within;
            const size_t n = static_cast<size_t>(std::min<uint64_t>({left, size - written, end - g->at}));
            std::memcpy(buffer + written, text, n);
            written += n;
            g->at += n;
        }
        return static_cast<ssize_t>(written);
    }
    static int seek(void *cookie, off64_t *position, int whence) {
        if (whence != SEEK_CUR || *position != 0) return -1;
        *position = static_cast<off64_t>(static_cast<EmptyRecords *>(cookie)->at);
        return 0;
    }
};

TEST(TotalLimit, MoreThanInt32MaxLinesIsAnError) {
    EmptyRecords generator{uint64_t{INT32_MAX} + 5};
    FILE *stream = fopencookie(&generator, "r", {EmptyRecords::read, nullptr, EmptyRecords::seek, nullptr});
    ASSERT_NE(stream, nullptr);
    const ReadRun run = run_reader(ihex_read, stream);
    std::fclose(stream);
    EXPECT_EQ(run.result, IHEX_ERROR_LINES);
    EXPECT_EQ(run.err, "ERROR after line 2147483647: more than 2147483647 lines\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.segments.empty());
}
