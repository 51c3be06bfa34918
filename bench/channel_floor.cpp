// The least that a conversion of a file of many segments spends outside its
// own work: it reads the input as the library does (fread in blocks of
// 256 KiB), then makes, per segment, the three writes that a conversion
// makes (platform_write), with the same sizes, on streams buffered as the
// conversion's are: a progress line on standard output (64 KiB, as kestrin
// sets it when it is not a terminal), a log line (the runtime's default
// buffer) and an F-Binary record (64 KiB). Like kestrin's, the three streams
// take no lock.
// The texts are made once, so nothing is decoded or formatted.
//
//   channel_floor IN OUT LOG SEGMENTS STDOUT_BYTES LOG_BYTES OUT_BYTES
//
// Each total is spread evenly over the segments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace {

// The share of total for segment i of n: total / n, one more for the first
// total % n segments.
size_t share(unsigned long long total, unsigned long long n, unsigned long long i) {
    return static_cast<size_t>(total / n + (i < total % n ? 1 : 0));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 8) {
        std::fputs("usage: channel_floor IN OUT LOG SEGMENTS STDOUT_BYTES LOG_BYTES OUT_BYTES\n", stderr);
        return 2;
    }
    const unsigned long long segments = std::strtoull(argv[4], nullptr, 10);
    const unsigned long long totals[3] = {std::strtoull(argv[5], nullptr, 10), std::strtoull(argv[6], nullptr, 10),
                                          std::strtoull(argv[7], nullptr, 10)};
    if (segments == 0) return 2;

    FILE *in = std::fopen(argv[1], "r");
    FILE *out = std::fopen(argv[2], "w+b");
    FILE *log = std::fopen(argv[3], "w");
    if (in == nullptr || out == nullptr || log == nullptr) {
        std::perror("channel_floor");
        return 1;
    }
    static char block[256 * 1024];
    while (std::fread(block, 1, sizeof block, in) == sizeof block) {
    }
    std::fclose(in);

    static char stdout_buffer[1 << 16], out_buffer[1 << 16];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);
    FILE *const streams[3] = {stdout, log, out};
    for (FILE *stream : streams) platform_own_stream(stream);
    size_t longest = 0;
    for (unsigned long long total : totals) longest = std::max(longest, share(total, segments, 0));
    const std::vector<char> text(longest, 'x');
    for (unsigned long long i = 0; i < segments; ++i)
        for (int s = 0; s < 3; ++s) platform_write(streams[s], text.data(), share(totals[s], segments, i));
    const bool written = std::fclose(out) == 0 && std::fclose(log) == 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
}
