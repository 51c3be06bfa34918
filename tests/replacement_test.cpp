// What stands at the output's name when the finished file takes its place:
// the file found when the output was opened, or whatever was put there since.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/replacement.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// A directory iterator has no fixed order, so the names are sorted to match the sorted lists in
// the cases.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case opens a replacement, writes to its stream, lets the case's function change what stands
// at out.fbin, then commits. The result, the directory's names and the contents are checked after
// that.
TEST(Replacement, WhatStandsAtTheNameAtTheEnd) {
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> meanwhile;
        replacement_end end;
        std::vector<std::string> left;  // the directory's names after
    } cases[] = {
        {"the old file", [](const fs::path &) {}, REPLACEMENT_DONE, {"out.fbin", "twin"}},
        {"nothing", [](const fs::path &d) { fs::remove(d / "out.fbin"); }, REPLACEMENT_DONE, {"out.fbin", "twin"}},
        {"another file",
         [](const fs::path &d) {
             // The old file is removed first because write_file truncates in place: out.fbin and
             // twin are one file under two names, so writing without the removal would overwrite
             // twin's "old bytes" too.
             fs::remove(d / "out.fbin");
             write_file(d / "out.fbin", "another");
         },
         REPLACEMENT_DONE,
         {"out.fbin", "twin"}},
        {"a link",
         [](const fs::path &d) {
             fs::remove(d / "out.fbin");
             // The target is relative to the link's own directory, so the link leads to twin; a
             // commit that wrote through it would change twin and fail the check on its content.
             fs::create_symlink("twin", d / "out.fbin");
         },
         REPLACEMENT_DONE,
         {"out.fbin", "twin"}},
        // A rename never puts a file over a directory.
        {"a directory",
         [](const fs::path &d) {
             fs::remove(d / "out.fbin");
             fs::create_directory(d / "out.fbin");
             write_file(d / "out.fbin" / "inside", "kept");
         },
         REPLACEMENT_RENAME_FAILED,
         {"out.fbin", "twin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "out.fbin", "old bytes");
        // The second name keeps the old file reachable after out.fbin is replaced, which shows
        // whether its bytes were left alone.
        fs::create_hard_link(dir / "out.fbin", dir / "twin");
        replacement r;
        ASSERT_TRUE(replacement_open(&r, (dir / "out.fbin").c_str(), "w+b"));
        ASSERT_GE(std::fputs("new bytes", r.stream), 0);
        c.meanwhile(dir.path());
        EXPECT_EQ(replacement_commit(&r), c.end);
        // The lists are exact, so a temporary file left behind would fail here, after a failed
        // rename as well.
        EXPECT_EQ(names_in(dir.path()), c.left);
        EXPECT_EQ(read_file(dir / "twin"), "old bytes");
        if (c.end == REPLACEMENT_DONE) {
            // read_file follows links, so the content alone could not tell a new file from a link
            // to one.
            EXPECT_FALSE(fs::is_symlink(dir / "out.fbin"));
            EXPECT_EQ(read_file(dir / "out.fbin"), "new bytes");
        } else {
            EXPECT_EQ(read_file(dir / "out.fbin" / "inside"), "kept");
        }
    }
}

}  // namespace
