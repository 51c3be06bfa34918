// The F-Binary writer: bytes on the stream, results and log lines.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fbinary/fbinary_writer.h"
#include "result_codes.h"
#include "support/debug_recorder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A stream that accepts `limit` bytes, like a disk that fills up, and then
// fails every write.
struct Limited {
    Bytes written;
    size_t limit;
};

FILE *limited_stream(Limited *sink) {
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *buf, size_t size) -> ssize_t {
        auto *s = static_cast<Limited *>(cookie);
        const size_t room = s->limit - s->written.size();
        if (room == 0) return -1;
        const size_t accepted = std::min(size, room);
        s->written.insert(s->written.end(), buf, buf + accepted);
        return static_cast<ssize_t>(accepted);
    };
    FILE *stream = fopencookie(sink, "w", io);
    setvbuf(stream, nullptr, _IONBF, 0);  // every write reaches the sink at once
    return stream;
}

// A stream that only counts what it is given, so that gigabytes cost nothing.
FILE *counting_stream(uint64_t *count) {
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *, size_t size) -> ssize_t {
        *static_cast<uint64_t *>(cookie) += size;
        return static_cast<ssize_t>(size);
    };
    FILE *stream = fopencookie(count, "w", io);
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

class Writer : public testing::Test {
protected:
    void SetUp() override {
        fbinary_restart();
        debug_texts().clear();
    }

    // Writes each segment to a fresh binary file, with the buffering given or
    // the stream's own, and returns its bytes.
    Bytes write_all(const std::vector<std::pair<uint32_t, Bytes>> &segments, std::vector<int32_t> *results,
                    int buffering = -1, size_t buffer_size = 0) {
        FILE *stream = std::tmpfile();
        std::vector<char> buffer(buffer_size);  // glibc takes a size only with a buffer
        if (buffering >= 0) std::setvbuf(stream, buffer_size != 0 ? buffer.data() : nullptr, buffering, buffer_size);
        for (const auto &[address, data] : segments) {
            segment seg{const_cast<uint8_t *>(data.data()), static_cast<int32_t>(data.size()), address, 0};
            results->push_back(fbinary_write_segment(&seg, stream));
        }
        Bytes file(static_cast<size_t>(std::ftell(stream)));
        std::rewind(stream);
        EXPECT_EQ(std::fread(file.data(), 1, file.size(), stream), file.size());
        std::fclose(stream);
        return file;
    }
};

TEST_F(Writer, Records) {
    Bytes sixteen(16, 0x0A);
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, Bytes>> segments;
        Bytes file;
        std::vector<int32_t> results;
    } cases[] = {
        {"odd length gets a pad byte",
         {{0x1000, {1, 2, 3}}},
         {1, 0, 0, 0, 0x00, 0x10, 0, 0, 4, 0, 0, 0, 1, 2, 3, 0xFF},
         {16}},
        {"one byte", {{0, {0x5A}}}, {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x5A, 0xFF}, {14}},
        {"odd data ending in 0xff", {{0x20, {0xFF}}}, {1, 0, 0, 0, 0x20, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF}, {14}},
        {"even length, no pad",
         {{0xFFFFFF00, {0x0A, 0x0D}}},
         {1, 0, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x0A, 0x0D},
         {14}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> results;
        EXPECT_EQ(write_all(c.segments, &results), c.file);
        EXPECT_EQ(results, c.results);
    }

    // Two records back to back: the second head is at 12 + 16.
    std::vector<int32_t> results;
    const Bytes file = write_all({{0, sixteen}, {0x100, sixteen}}, &results);
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(Bytes(file.begin() + 28, file.begin() + 40), (Bytes{1, 0, 0, 0, 0, 1, 0, 0, 0x10, 0, 0, 0}));
    EXPECT_EQ(results, (std::vector<int32_t>{28, 28}));
}

// The record as the format defines it, built byte by byte: the head's fields
// least significant byte first, the data, the pad for an odd length.
Bytes expected_record(uint32_t address, const Bytes &data) {
    const bool odd = data.size() % 2 != 0;
    const auto length = static_cast<uint32_t>(data.size() + (odd ? 1 : 0));
    Bytes record;
    for (uint32_t field : {uint32_t{1}, address, length})
        for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<unsigned char>(field >> shift));
    record.insert(record.end(), data.begin(), data.end());
    if (odd) record.push_back(0xFF);
    return record;
}

// Empty when the files are equal, else their sizes and the first offset at
// which they differ: a whole file of 200 KB is no message to read.
std::string difference(const Bytes &file, const Bytes &expected) {
    if (file == expected) return "";
    const auto at = std::mismatch(file.begin(), file.end(), expected.begin(), expected.end()).first - file.begin();
    return std::to_string(file.size()) + " bytes where " + std::to_string(expected.size()) +
           " were expected, the first difference at offset " + std::to_string(at);
}

// Data that differs from length to length and from byte to byte, ending in
// 0xFF, which an odd length still follows with a pad of its own.
Bytes pattern(size_t length) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(i * 7 + length);
    if (length != 0) data.back() = 0xFF;
    return data;
}

// Every size the writer treats differently, odd and even: empty; up to 1 KiB,
// staged with the head and written in one piece; over 1 KiB, the data from
// the segment's buffer and the pad apart, copied into the conversion's 64 KiB
// stream buffer while it has room (65524 fills it after a head) and handed to
// fwrite when it does not.
TEST_F(Writer, BytesOfEverySize) {
    const size_t lengths[] = {0,     1,     2,     1023,  1024,  1025,  1026,   4095,  4096,
                              65523, 65524, 65525, 65535, 65536, 65537, 200001, 200002};
    std::vector<std::pair<uint32_t, Bytes>> segments;
    for (size_t length : lengths) segments.push_back({0x12345678u + static_cast<uint32_t>(length), pattern(length)});
    struct Mode {
        const char *name;
        int buffering;
        size_t size;
    } modes[] = {
        {"the conversion's 64 KiB buffer", _IOFBF, size_t{1} << 16},
        {"line buffered", _IOLBF, size_t{1} << 16},
        {"unbuffered", _IONBF, 0},
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        // Each size alone, at the start of an empty buffer.
        for (const auto &[address, data] : segments) {
            SCOPED_TRACE(data.size());
            std::vector<int32_t> results;
            const Bytes record = expected_record(address, data);
            EXPECT_EQ(difference(write_all({{address, data}}, &results, mode.buffering, mode.size), record), "");
            EXPECT_EQ(results, std::vector<int32_t>{static_cast<int32_t>(record.size())});
        }
        // All of them back to back, so that each starts at another point of
        // the buffer.
        Bytes file;
        std::vector<int32_t> expected_results;
        for (const auto &[address, data] : segments) {
            const Bytes record = expected_record(address, data);
            file.insert(file.end(), record.begin(), record.end());
            expected_results.push_back(static_cast<int32_t>(record.size()));
        }
        std::vector<int32_t> results;
        EXPECT_EQ(difference(write_all(segments, &results, mode.buffering, mode.size), file), "");
        EXPECT_EQ(results, expected_results);
    }
}

TEST_F(Writer, LogLines) {
    std::vector<int32_t> results;
    write_all({{0x1000, Bytes(3)}, {0x2000, Bytes(0x600)}, {0, Bytes(511)}, {0, Bytes(512)}, {0, Bytes(1535)}},
              &results);
    EXPECT_EQ(results, (std::vector<int32_t>{16, 1548, 524, 524, 1548}));
    EXPECT_EQ(debug_texts(), (std::vector<std::string>{
                                 "[Segment][0]: 0x1000, 0x3 (0 kB) offset=0x0\n",
                                 "[Segment][1]: 0x2000, 0x600 (2 kB) offset=0x10\n",
                                 "[Segment][2]: 0x0, 0x1ff (0 kB) offset=0x61c\n",
                                 "[Segment][3]: 0x0, 0x200 (1 kB) offset=0x828\n",
                                 "[Segment][4]: 0x0, 0x5ff (1 kB) offset=0xa34\n",
                             }));
}

// A failing write: the log line is already out, the result is -1, the offset
// stays, the number moves on; the file keeps what the stream accepted.
TEST_F(Writer, FailingStream) {
    Bytes data(100, 7);
    segment seg{data.data(), 100, 0x4000, 0};
    for (size_t limit : {size_t{2 * 112 + 12}, size_t{2 * 112 + 5}}) {
        SCOPED_TRACE(limit);
        fbinary_restart();
        debug_texts().clear();
        Limited sink{{}, limit};
        FILE *stream = limited_stream(&sink);
        EXPECT_EQ(fbinary_write_segment(&seg, stream), 112);
        EXPECT_EQ(fbinary_write_segment(&seg, stream), 112);
        EXPECT_EQ(fbinary_write_segment(&seg, stream), FBINARY_ERROR_WRITE);
        EXPECT_EQ(sink.written.size(), limit);  // part of the head, or the head and no data
        std::clearerr(stream);
        sink.limit = SIZE_MAX;
        EXPECT_EQ(fbinary_write_segment(&seg, stream), 112);
        std::fclose(stream);
        EXPECT_EQ(debug_texts(), (std::vector<std::string>{
                                     "[Segment][0]: 0x4000, 0x64 (0 kB) offset=0x0\n",
                                     "[Segment][1]: 0x4000, 0x64 (0 kB) offset=0x70\n",
                                     "[Segment][2]: 0x4000, 0x64 (0 kB) offset=0xe0\n",
                                     "[Segment][3]: 0x4000, 0x64 (0 kB) offset=0xe0\n",
                                 }));
    }
}

// Past 4 GiB of output the log still shows each record's true offset. The
// longest data whose record size is still a result: 12 + N is INT32_MAX - 1.
TEST_F(Writer, OffsetsPastFourGiB) {
    constexpr int32_t longest = INT32_MAX - 13;
    // Pages that are never touched: the stream reads no byte of them.
    void *pages = mmap(nullptr, longest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    segment big{static_cast<uint8_t *>(pages), longest, 0, 0};
    uint8_t one = 0x5A;
    segment small{&one, 1, 0x10, 0};
    uint64_t count = 0;
    FILE *stream = counting_stream(&count);
    std::vector<int32_t> results;
    for (const segment *seg : {&big, &big, &big, &small, &small}) results.push_back(fbinary_write_segment(seg, stream));
    std::fclose(stream);
    munmap(pages, longest);
    EXPECT_EQ(results, (std::vector<int32_t>{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX - 1, 14, 14}));
    EXPECT_EQ(count, 3 * uint64_t{INT32_MAX - 1} + 28);
    EXPECT_EQ(debug_texts(), (std::vector<std::string>{
                                 "[Segment][0]: 0x0, 0x7ffffff2 (2097152 kB) offset=0x0\n",
                                 "[Segment][1]: 0x0, 0x7ffffff2 (2097152 kB) offset=0x7ffffffe\n",
                                 "[Segment][2]: 0x0, 0x7ffffff2 (2097152 kB) offset=0xfffffffc\n",
                                 "[Segment][3]: 0x10, 0x1 (0 kB) offset=0x17ffffffa\n",
                                 "[Segment][4]: 0x10, 0x1 (0 kB) offset=0x180000008\n",
                             }));
}

// A record whose size would not fit the result is refused before a byte of it
// is written; the assembler never hands over such a segment.
TEST_F(Writer, LengthsBeyondTheResult) {
    uint8_t byte = 0;
    uint64_t count = 0;
    FILE *stream = counting_stream(&count);
    for (int32_t length : {INT32_MAX - 12, INT32_MAX, -1}) {
        SCOPED_TRACE(length);
        segment seg{&byte, length, 0x100, 0};
        EXPECT_EQ(fbinary_write_segment(&seg, stream), FBINARY_ERROR_WRITE);
    }
    std::fclose(stream);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(debug_texts(), (std::vector<std::string>{
                                 "[Segment][0]: 0x100, 0x7ffffff3 (2097152 kB) offset=0x0\n",
                                 "[Segment][1]: 0x100, 0x7fffffff (2097152 kB) offset=0x0\n",
                                 "[Segment][2]: 0x100, 0xffffffff (0 kB) offset=0x0\n",
                             }));
}

}  // namespace
