// kestrin: converts one Intel HEX file into an F-Binary file through the
// library's hexmain32. Its output is exactly the library's.
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "process.h"

#ifndef KESTRIN_VERSION
#error "KESTRIN_VERSION must be defined by the build"
#endif

#ifdef _WIN32
#define KESTRIN_LOG_PATH "log\\vantorel.dll.log"
#else
#define KESTRIN_LOG_PATH "log/vantorel.dll.log"
#endif

namespace {

const char usage[] = "Usage: kestrin <INPUT HEXFILE> <OUTPUT FILE>\n";

const char description[] =
    "\n"
    "Converts the Intel HEX file INPUT HEXFILE into the F-Binary file OUTPUT FILE:\n"
    "one segment per run of consecutive addresses, each a 12-byte little-endian\n"
    "head (the word 1, the start address, the length rounded up to even) followed\n"
    "by the data and, for an odd length, a 0xFF pad byte. Progress goes to standard\n"
    "output, errors to standard error, and a diagnostic log to " KESTRIN_LOG_PATH "\n"
    "when the directory log exists. Exit status 0 on success, 1 on any failure, 2\n"
    "on wrong usage.\n";

}  // namespace

int main(int argc, char **argv) {
    if (!process_prepare()) return 1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        std::fputs(description, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kestrin %s\n", KESTRIN_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    process_buffer_output();
    return convert(argv[1], argv[2]);
}
