// hexmain32 in this process: the debugger texts, and what one call leaves for
// the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/debug_recorder.h"
#include "support/expected.h"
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
        write_file(dir / "two.hex", ihex_record(0x0000, 0, {9, 9}) + "\n" + ihex_record(0x0100, 0, {7}) +
                                        "\n:00000001FF\n");
        debug_texts().clear();
    }

    TempDir dir;
    WorkingDirectory cwd{dir.path()};
};

TEST_F(Entry, DebuggerReceivesEachMessage) {
    EXPECT_EQ(convert_quietly("one.hex", "one.fbin"), 3);
    std::vector<std::string> expected = banner_texts();
    expected.insert(expected.end(), {"[Segment][0]: 0x1000, 0x3 (0 kB) offset=0x0\n", "Read 3 bytes (0 kB)\n",
                                     "Wrote one.fbin\n"});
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
    EXPECT_EQ(read_file(dir / "log" / "vantorel.dll.log"),
              banner() +
                  "[Segment][0]: 0x0, 0x2 (0 kB) offset=0x0\n"
                  "[Segment][1]: 0x100, 0x1 (0 kB) offset=0xe\n"
                  "Read 3 bytes (0 kB)\n"
                  "Wrote two.fbin\n");
    EXPECT_EQ(read_file(dir / "two.fbin"),
              std::string("\1\0\0\0\0\0\0\0\2\0\0\0\x09\x09"
                          "\1\0\0\0\0\1\0\0\2\0\0\0\x07\xFF",
                          28));
}

}  // namespace
