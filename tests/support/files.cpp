/*
 * Gives tests scratch directories, a scoped change of the current directory, whole-file reads and
 * writes, and builders for Intel HEX text. The two classes undo in their destructors what their
 * constructors did, so a test that ends early still cleans up. File errors are thrown as
 * exceptions, while expect_file reports a mismatch as a test failure.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    // mkdtemp replaces the six X's in the string itself, so pattern holds the real directory name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights are added back first, since a test may have taken them from the directory and
    // its entries could then not be removed. The error_code overloads keep file system errors from
    // being thrown out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// The current directory belongs to the whole process, so relative paths in other threads change
// with it.
WorkingDirectory::WorkingDirectory(const std::filesystem::path &dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
    std::filesystem::current_path(previous_);
}

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<unsigned char> bytes_of(const std::string &s) {
    return {s.begin(), s.end()};
}

std::string ihex_record(unsigned offset, unsigned type, const std::vector<unsigned char> &data,
                        unsigned checksum_error) {
    // The length comes first, then the offset with its high byte first, the type and the data.
    // Offset 0x100, type 0 and data 01 02 sum to 6, so the checksum is FA and the line is
    // ":020100000102FA"; a checksum_error of 1 makes it FB.
    std::vector<unsigned> fields{static_cast<unsigned>(data.size()), (offset >> 8) & 0xFF, offset & 0xFF, type};
    fields.insert(fields.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    char digits[3];
    for (unsigned b : fields) {
        std::snprintf(digits, sizeof digits, "%02X", b & 0xFF);
        line += digits;
        sum += b;
    }
    // The outer mask turns 0x100 into 00 when the sum's low byte is zero.
    std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xFF) + checksum_error) & 0xFF);
    return line + digits;
}

std::vector<unsigned char> counting(size_t n, unsigned start) {
    std::vector<unsigned char> data(n);
    // Values wrap after 255: three bytes from 254 are 254, 255, 0.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(start + i);
    return data;
}

std::string lines(const std::vector<std::string> &records) {
    std::string text;
    for (const auto &r : records) text += r + "\n";
    return text;
}

void expect_file(const std::filesystem::path &path, const std::string &expected) {
    // A missing file is compared as "(absent)", so the test reports a mismatch instead of
    // read_file throwing.
    if (expected == ABSENT) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    else EXPECT_EQ(std::filesystem::exists(path) ? read_file(path) : "(absent)", expected) << path;
}
