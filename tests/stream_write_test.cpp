// platform_write against fwrite: the same bytes reach the file in the same
// writes, with the same results, whatever the stream's buffering, and the
// stream's lock is held as fwrite holds it.
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// Every write that reaches the file, as it came; after `limit` bytes each
// write fails, as on a full disk.
struct Recorder {
    std::vector<std::string> writes;
    size_t taken = 0;
    size_t limit = SIZE_MAX;
};

FILE *recording_stream(Recorder *recorder) {
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *buf, size_t size) -> ssize_t {
        auto *r = static_cast<Recorder *>(cookie);
        if (r->taken + size > r->limit) return -1;
        r->writes.emplace_back(buf, size);
        r->taken += size;
        return static_cast<ssize_t>(size);
    };
    return fopencookie(recorder, "w", io);
}

struct Outcome {
    std::vector<bool> results;
    std::vector<std::string> writes;
    bool closed;
};

enum class Write { with_fwrite, with_platform_write };

// Writes the pieces one by one on a stream buffered as mode and size say.
Outcome write_pieces(Write how, int mode, size_t size, bool own, size_t limit, const std::vector<std::string> &pieces) {
    Recorder recorder;
    recorder.limit = limit;
    FILE *stream = recording_stream(&recorder);
    EXPECT_NE(stream, nullptr);
    std::vector<char> buffer(size);
    setvbuf(stream, mode == _IONBF ? nullptr : buffer.data(), mode, size);
    if (own) __fsetlocking(stream, FSETLOCKING_BYCALLER);
    Outcome run;
    for (const std::string &piece : pieces)
        run.results.push_back(how == Write::with_fwrite
                                  ? std::fwrite(piece.data(), 1, piece.size(), stream) == piece.size()
                                  : platform_write(stream, piece.data(), piece.size()));
    run.closed = std::fclose(stream) == 0;
    run.writes = recorder.writes;
    return run;
}

// Lines of the lengths of progress lines, some records far longer than a
// buffer, and pieces that fill one exactly.
std::vector<std::string> sample_pieces() {
    std::mt19937 random(7);
    std::vector<std::string> pieces;
    for (int i = 0; i < 3000; ++i) {
        const size_t length = i % 97 == 0 ? 70000 : i % 13 == 0 ? 4096 : 1 + random() % 120;
        std::string piece(length, static_cast<char>('a' + i % 26));
        if (i % 3 == 0) piece.back() = '\n';
        if (i % 7 == 0 && length > 2) piece[length / 2] = '\n';
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(PlatformWrite, WritesAsFwriteDoes) {
    const std::vector<std::string> pieces = sample_pieces();
    struct Case {
        const char *name;
        int mode;
        size_t size;
        size_t limit;
    };
    const Case cases[] = {
        {"fully buffered, 64 KiB", _IOFBF, 1 << 16, SIZE_MAX},
        {"fully buffered, 4 KiB", _IOFBF, 4096, SIZE_MAX},
        {"fully buffered, 1 byte", _IOFBF, 1, SIZE_MAX},
        {"line buffered", _IOLBF, 4096, SIZE_MAX},
        {"unbuffered", _IONBF, 0, SIZE_MAX},
        {"fully buffered, the file full after 300000 bytes", _IOFBF, 1 << 16, 300000},
        {"line buffered, the file full after 5000 bytes", _IOLBF, 4096, 5000},
    };
    for (const Case &c : cases) {
        for (const bool own : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (own ? ", without its lock" : ""));
            const Outcome expected = write_pieces(Write::with_fwrite, c.mode, c.size, own, c.limit, pieces);
            const Outcome got = write_pieces(Write::with_platform_write, c.mode, c.size, own, c.limit, pieces);
            EXPECT_EQ(got.results, expected.results);
            EXPECT_EQ(got.closed, expected.closed);
            ASSERT_EQ(got.writes.size(), expected.writes.size());
            for (size_t i = 0; i < got.writes.size(); ++i)
                ASSERT_TRUE(got.writes[i] == expected.writes[i]) << "write " << i;
        }
    }
}

// fwrite writes nothing to a stream that wide characters were written to.
TEST(PlatformWrite, LeavesAWideStreamAsFwriteDoes) {
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(std::fputws(L"wide\n", stream), 0);
    EXPECT_EQ(platform_write(stream, "narrow\n", 7), std::fwrite("narrow\n", 1, 7, stream) == 7);
    ASSERT_EQ(std::fflush(stream), 0);
    char text[16] = {};
    EXPECT_EQ(pread(fileno(stream), text, sizeof text, 0), 5);
    EXPECT_STREQ(text, "wide\n");
    std::fclose(stream);
}

// While another thread holds a host's stream, a write waits for it.
TEST(PlatformWrite, TakesTheStreamsLock) {
    Recorder recorder;
    FILE *stream = recording_stream(&recorder);
    ASSERT_NE(stream, nullptr);
    std::fputs("first\n", stream);
    flockfile(stream);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        platform_write(stream, "second\n", 7);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written) << "written while another thread held the stream";
    std::fputs("held\n", stream);
    funlockfile(stream);
    writer.join();
    std::fclose(stream);
    std::string all;
    for (const std::string &w : recorder.writes) all += w;
    EXPECT_EQ(all, "first\nheld\nsecond\n");
}

}  // namespace
