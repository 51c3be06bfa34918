// hexmain32 in this process: the debugger texts, and what one call leaves for
// the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/debug_recorder.h"
#include "support/expected.h"
#include "entry/segment_print.h"
#include "platform/platform.h"
#include "support/files.h"
#include "vantorel.h"

namespace fs = std::filesystem;

namespace {

int32_t convert_quietly(const char *in, const char *out) {
    testing::internal::CaptureStdout();
    const int32_t n = hexmain32(in, out);
    testing::internal::GetCapturedStdout();
    return n;
}

class Entry : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "log");
        write_file(dir / "one.hex", ihex_record(0x1000, 0, {1, 2, 3}) + "\n:00000001FF\n");
        write_file(dir / "two.hex",
                   ihex_record(0x0000, 0, {9, 9}) + "\n" + ihex_record(0x0100, 0, {7}) + "\n:00000001FF\n");
        debug_texts().clear();
    }

    TempDir dir;
    WorkingDirectory cwd{dir.path()};
};

TEST_F(Entry, DebuggerReceivesEachMessage) {
    EXPECT_EQ(convert_quietly("one.hex", "one.fbin"), 3);
    std::vector<std::string> expected = banner_texts();
    expected.insert(expected.end(),
                    {"[Segment][0]: 0x1000, 0x3 (0 kB) offset=0x0\n", "Read 3 bytes (0 kB)\n", "Wrote one.fbin\n"});
    EXPECT_EQ(debug_texts(), expected);
}

TEST_F(Entry, WithoutLogDirectoryTheDebuggerStillReceives) {
    fs::remove(dir / "log");
    EXPECT_EQ(convert_quietly("one.hex", "one.fbin"), 3);
    EXPECT_EQ(debug_texts().size(), 18u + 3u);
    EXPECT_EQ(read_file(dir / "one.fbin"), std::string("\1\0\0\0\0\x10\0\0\4\0\0\0\1\2\3\xFF", 16));
    EXPECT_FALSE(fs::exists(dir / "log"));
}

// Each call starts its log afresh, and its segment numbers and file offsets
// at 0, so the log always describes that call's file.
TEST_F(Entry, SecondCallStartsAfresh) {
    EXPECT_EQ(convert_quietly("one.hex", "one.fbin"), 3);
    EXPECT_EQ(convert_quietly("two.hex", "two.fbin"), 3);
    EXPECT_EQ(read_file(dir / "log" / "vantorel.dll.log"), banner() +
                                                               "[Segment][0]: 0x0, 0x2 (0 kB) offset=0x0\n"
                                                               "[Segment][1]: 0x100, 0x1 (0 kB) offset=0xe\n"
                                                               "Read 3 bytes (0 kB)\n"
                                                               "Wrote two.fbin\n");
    EXPECT_EQ(read_file(dir / "two.fbin"), std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x09\x09"
                                                       "\1\0\0\0\0\1\0\0\2\0\0\0\x07\xFF",
                                                       28));
}

// Opening without emptying ends as fopen's "w+b" does (created if missing
// with the same permissions, emptied, update), only later.
TEST(PlatformOpen, EmptiesOnlyWhenAskedAndEndsAsWPlusB) {
    TempDir dir;
    const std::string kept = (dir / "kept.bin").string();
    write_file(kept, "previous content");
    FILE *file = platform_open_unemptied(kept.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_file(kept), "previous content");
    platform_lock_and_empty(file);
    EXPECT_EQ(read_file(kept), "p");  // all but the byte that the first write covers
    const std::string bytes("\1\0\r\n\x1a\xff", 6);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    char back[6] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), sizeof back);
    EXPECT_EQ(std::string(back, sizeof back), bytes);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_file(kept), bytes);

    const std::string made = (dir / "made.bin").string();
    const std::string by_fopen = (dir / "fopen.bin").string();
    file = platform_open_unemptied(made.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    platform_lock_and_empty(file);
    EXPECT_EQ(std::fclose(file), 0);
    file = std::fopen(by_fopen.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(fs::status(made).permissions(), fs::status(by_fopen).permissions());
    EXPECT_EQ(fs::file_size(made), 0u);

    EXPECT_EQ(platform_open_unemptied(dir.path().c_str(), "w+b"), nullptr) << "a directory was opened";
    EXPECT_EQ(platform_open_unemptied((dir / "no" / "such.bin").c_str(), "w+b"), nullptr);
}

// The log's open: a regular file only, whatever stands at the path, never
// following a link and never waiting.
TEST(PlatformOpen, RegularFileOnly) {
    struct Row {
        const char *name;
        std::function<void(const fs::path &)> setup;
        bool opened;
        bool other;
        const char *content = "";  // what an opened file holds, not yet emptied
    };
    const auto link_to = [](const char *target) {
        return [target](const fs::path &p) { fs::create_symlink(target, p); };
    };
    const std::vector<Row> rows = {
        {"a file", [](const fs::path &p) { write_file(p, "previous content"); }, true, false, "previous content"},
        {"nothing yet", [](const fs::path &) {}, true, false},
        {"a directory", [](const fs::path &p) { fs::create_directory(p); }, false, false},
        {"a link to a file", link_to("kept"), false, true},
        {"a link to nothing yet", link_to("made"), false, true},
        {"a link to a directory", link_to("."), false, true},
        {"a link to a device", link_to("/dev/null"), false, true},
        {"a FIFO without a reader", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "kept", "kept");
        const fs::path path = dir / "log";
        row.setup(path);
        bool other = !row.other;
        FILE *file = platform_open_regular_unemptied(path.c_str(), "w", &other);
        EXPECT_EQ(file != nullptr, row.opened);
        EXPECT_EQ(other, row.other);
        if (file != nullptr) {
            EXPECT_EQ(read_file(path), row.content);
            std::fclose(file);
        }
        EXPECT_EQ(read_file(dir / "kept"), "kept");
        EXPECT_FALSE(fs::exists(dir / "made"));
        EXPECT_EQ(platform_open_regular_unemptied((dir / "no" / "log").c_str(), "w", &other), nullptr);
        EXPECT_FALSE(other);
    }

    // A FIFO that has a reader opens at once; what it is shows then.
    TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool other = false;
    EXPECT_EQ(platform_open_regular_unemptied(fifo.c_str(), "w", &other), nullptr);
    EXPECT_TRUE(other);
    close(reader);
}

// The output's open: a FIFO for writing only, so that the process is no
// reader of its own output; a file for update, as "w+b" asks.
TEST(PlatformOpen, FifoForWritingOnly) {
    TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FILE *file = platform_open_unemptied(fifo.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_ACCMODE, O_WRONLY);
    platform_lock_and_empty(file);
    std::fclose(file);
    close(reader);

    file = platform_open_unemptied((dir / "file").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_ACCMODE, O_RDWR);
    std::fclose(file);
}

// The log's lock is taken before the file is emptied and lasts until it is
// closed.
TEST(PlatformOpen, LockedUntilClosed) {
    TempDir dir;
    const fs::path path = dir / "out.fbin";
    write_file(path, "previous content");
    const int other = open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    FILE *file = platform_open_unemptied(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    std::thread locker([file] { platform_lock_and_empty(file); });
    // While the other holds the lock, nothing is emptied.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_file(path), "previous content");
    flock(other, LOCK_UN);
    locker.join();
    EXPECT_EQ(read_file(path), "p");  // all but the byte that the first line covers
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    std::fclose(file);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// Links lead to the same file. A device cannot be emptied and is no file to
// protect: /dev/null serves as input, output and standard output at once.
TEST(PlatformOpen, SameFileByIdentityNeverADevice) {
    FILE *null_device = platform_open_unemptied("/dev/null", "w+b");
    ASSERT_NE(null_device, nullptr);
    platform_lock_and_empty(null_device);
    FILE *again = std::fopen("/dev/null", "r");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(platform_same_file(null_device, again));
    EXPECT_FALSE(platform_names_file("/dev/null", null_device));
    std::fclose(again);
    std::fclose(null_device);

    TempDir dir;
    write_file(dir / "a.hex", "a");
    fs::create_hard_link(dir / "a.hex", dir / "b.hex");
    FILE *a = std::fopen((dir / "a.hex").c_str(), "r");
    FILE *b = std::fopen((dir / "b.hex").c_str(), "r");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(platform_same_file(a, b));
    EXPECT_TRUE(platform_names_file((dir / "b.hex").c_str(), a));
    EXPECT_FALSE(platform_names_file((dir / "c.hex").c_str(), a));
    std::fclose(a);
    std::fclose(b);
}

// The sink that only logs: one line per segment, numbered from 0 until the
// numbers are restarted; it keeps its hands off the segment.
TEST(SegmentPrint, LogsEachSegmentAndLeavesItAsItIs) {
    segment_print_restart();
    debug_texts().clear();
    std::vector<uint8_t> three{1, 2, 3};
    std::vector<uint8_t> big(0x600, 0xA5);
    const segment first{three.data(), 3, 0x1000, 3};
    const segment second{big.data(), 0x600, 0x2000, 0x600};
    segment seen = first;
    EXPECT_EQ(segment_print(&seen, nullptr), 0);
    EXPECT_EQ(seen.data, first.data);
    EXPECT_EQ(seen.length, first.length);
    EXPECT_EQ(seen.address, first.address);
    EXPECT_EQ(seen.capacity, first.capacity);
    seen = second;
    EXPECT_EQ(segment_print(&seen, &big), 0);
    EXPECT_EQ(seen.data, second.data);
    EXPECT_EQ(seen.length, second.length);
    EXPECT_EQ(seen.address, second.address);
    EXPECT_EQ(seen.capacity, second.capacity);
    EXPECT_EQ(three, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(big, std::vector<uint8_t>(0x600, 0xA5));

    segment_print_restart();
    seen = second;
    EXPECT_EQ(segment_print(&seen, nullptr), 0);
    EXPECT_EQ(debug_texts(),
              (std::vector<std::string>{"<Segment> 0: 0x1000, 0x3 (0 kB)\n", "<Segment> 1: 0x2000, 0x600 (2 kB)\n",
                                        "<Segment> 0: 0x2000, 0x600 (2 kB)\n"}));
}

}  // namespace
