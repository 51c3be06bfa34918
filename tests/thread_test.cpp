// hexmain32 called from two threads at once. Also built with
// ThreadSanitizer, which reports any access of the library's process-wide
// state that the calls do not serialise.
#include <gtest/gtest.h>
#include <stdio_ext.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"
#include "vantorel.h"

namespace fs = std::filesystem;

namespace {

// Two threads that convert at once: the second call waits for the first, so
// that both outputs are what each call makes alone and the log is one whole
// call's.
TEST(Threads, ConcurrentCallsWaitForEachOther) {
    TempDir dir;
    WorkingDirectory cwd{dir.path()};
    fs::create_directory(dir / "log");
    std::string a;
    std::string b;
    for (unsigned i = 0; i < 2000; ++i) {
        a += ihex_record(2 * i, 0, {0x41}) + "\n";
        b += ihex_record(3 * i + 1, 0, {0x42, 0x43}) + "\n";
    }
    write_file(dir / "a.hex", a);
    write_file(dir / "b.hex", b);
    const fs::path log = dir / "log" / "vantorel.dll.log";
    testing::internal::CaptureStdout();
    EXPECT_EQ(hexmain32("a.hex", "a.fbin"), 2000);
    const std::string a_alone = read_file(dir / "a.fbin");
    const std::string a_log = read_file(log);
    EXPECT_EQ(hexmain32("b.hex", "b.fbin"), 4000);
    const std::string b_alone = read_file(dir / "b.fbin");
    const std::string b_log = read_file(log);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(a_alone.size(), 2000u * 14);
    ASSERT_EQ(b_alone.size(), 2000u * 14);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        int32_t a_count = 0;
        int32_t b_count = 0;
        testing::internal::CaptureStdout();
        std::thread other([&] { a_count = hexmain32("a.hex", "a.fbin"); });
        b_count = hexmain32("b.hex", "b.fbin");
        other.join();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(a_count, 2000);
        EXPECT_EQ(b_count, 4000);
        EXPECT_TRUE(read_file(dir / "a.fbin") == a_alone) << "a.fbin mixed";
        EXPECT_TRUE(read_file(dir / "b.fbin") == b_alone) << "b.fbin mixed";
        const std::string shared = read_file(log);
        EXPECT_TRUE(shared == a_log || shared == b_log) << "the log mixed";
    }
}

// The library skips the stream locks of its own output and log alone: a
// host's other threads may write its standard streams during a conversion.
TEST(Threads, HostStreamsKeepTheirLocks) {
    TempDir dir;
    WorkingDirectory cwd{dir.path()};
    fs::create_directory(dir / "log");
    write_file(dir / "a.hex", ihex_record(0, 0, {0x41}) + "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(hexmain32("a.hex", "a.fbin"), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(__fsetlocking(stdout, FSETLOCKING_QUERY), FSETLOCKING_INTERNAL) << "standard output";
    EXPECT_EQ(__fsetlocking(stderr, FSETLOCKING_QUERY), FSETLOCKING_INTERNAL) << "standard error";
}

}  // namespace
