// Hosts that call hexmain32 where a failed call ends their process, or that
// fork while a call runs: the process-wide lock and files let go, so the
// next call neither hangs nor finds anything of the last one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/debug_recorder.h"
#include "support/files.h"
#include "vantorel.h"

namespace fs = std::filesystem;

namespace {

const std::string good = ihex_record(0x1000, 0, {1, 2, 3}) + "\n:00000001FF\n";
const std::string good_fbinary("\1\0\0\0\0\x10\0\0\4\0\0\0\1\2\3\xFF", 16);

extern "C" void convert_again_at_exit() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return;  // no progress lines among the messages
    if (hexmain32("good.hex", "again.fbin") == 3) std::fputs("converted again at exit\n", stderr);
}

// A host that converts again from its exit path after a failed call: the
// failed call gave back the lock and the log before it ended the process.
TEST(Hosts, ConvertingAgainAtExitAfterAFailure) {
    TempDir dir;
    WorkingDirectory cwd{dir.path()};
    fs::create_directory(dir / "log");
    write_file(dir / "good.hex", good);
    write_file(dir / "bad.hex", ihex_record(0, 0, counting(16)) + "\n:0100200045AB\n");
    EXPECT_EXIT(
        {
            alarm(20);  // a hang fails the test instead of stopping the suite
            // The recorder of debugger texts outlives the handler.
            debug_texts().clear();
            std::atexit(convert_again_at_exit);
            hexmain32("bad.hex", "bad.fbin");
        },
        testing::ExitedWithCode(1), "ERROR: Conversion failed with error -9\nconverted again at exit\n");
    EXPECT_FALSE(fs::exists(dir / "bad.fbin"));
    EXPECT_EQ(read_file(dir / "again.fbin"), good_fbinary);
}

// A host that forks while another of its threads is inside hexmain32 (which
// waits for its input here): the child converts at once, in a directory of
// its own, and the parent's call goes on unharmed.
TEST(Hosts, ForkDuringACall) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not follow a fork of a process with threads";
#endif
    TempDir dir;
    WorkingDirectory cwd{dir.path()};
    fs::create_directory(dir / "log");
    fs::create_directories(dir / "child" / "log");
    write_file(dir / "child" / "good.hex", good);
    ASSERT_EQ(mkfifo("in.fifo", 0600), 0);
    int32_t parent_count = -1;
    testing::internal::CaptureStdout();
    std::thread converting([&] { parent_count = hexmain32("in.fifo", "parent.fbin"); });
    FILE *feed = std::fopen("in.fifo", "w");
    ASSERT_NE(feed, nullptr);
    std::fputs((ihex_record(0x1000, 0, {1, 2, 3}) + "\n").c_str(), feed);
    std::fflush(feed);
    // The call holds its output once the new file is there.
    bool inside = false;
    for (int i = 0; i < 2000 && !inside; ++i) {
        for (const auto &entry : fs::directory_iterator(dir.path()))
            inside = inside || entry.path().filename().string().starts_with(".parent.fbin.");
        if (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(inside);
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        const bool converted = chdir("child") == 0 && hexmain32("good.hex", "child.fbin") == 3;
        _exit(converted ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(dir / "child" / "child.fbin"), good_fbinary);
    std::fputs(":00000001FF\n", feed);
    std::fclose(feed);
    converting.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(parent_count, 3);
    EXPECT_EQ(read_file(dir / "parent.fbin"), good_fbinary);
    EXPECT_TRUE(read_file(dir / "log" / "vantorel.dll.log").ends_with("Wrote parent.fbin\n"));
}

}  // namespace
