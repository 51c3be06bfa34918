// More data than a signed 32-bit total can count: read from a generated
// stream (about 4.4 GB of text), so it runs only in the optimised build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ihex/ihex_read.h"
#include "result_codes.h"
#include "support/files.h"

namespace {

// Nine segments of 1052688 records of 255 bytes, each after an 04 record
// at a base of its own (segment number × 256 MiB): eight make 2147483520 bytes, 127 short of the
// limit, and the first record of the ninth goes past it.
constexpr unsigned records_per_segment = 1052688;
constexpr unsigned segments = 9;

struct Generator {
    unsigned segment = 0;
    unsigned record = 0;  // 0 is the segment's 04 record
    uint32_t offset = 0;
    std::string pending;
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
    Generator generator;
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
