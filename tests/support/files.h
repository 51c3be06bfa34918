// Temporary directories and whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Makes dir the current directory for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path &dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, const std::string &content);
std::vector<unsigned char> bytes_of(const std::string &s);

// One Intel HEX record line (without line end), valid unless its checksum is
// made wrong by checksum_error, added to it modulo 256.
std::string ihex_record(unsigned offset, unsigned type, const std::vector<unsigned char> &data,
                        unsigned checksum_error = 0);

// n bytes counting up from start.
std::vector<unsigned char> counting(size_t n, unsigned start = 0);

// The records as lines, each ended by a line feed.
std::string lines(const std::vector<std::string> &records);

// Stands for a file that must not exist, where its expected content goes.
inline constexpr const char *ABSENT =
    "\x01"
    "absent";

// Expects the file at path to hold exactly expected, or not to exist when
// expected is ABSENT.
void expect_file(const std::filesystem::path &path, const std::string &expected);
