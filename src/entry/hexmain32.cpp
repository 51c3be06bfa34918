#include <cstdio>
#include <cstdlib>

#include "entry/log.h"
#include "entry/segment_print.h"
#include "fbinary/fbinary_writer.h"
#include "ihex/assemble/ihex_read.h"
#include "kilobytes.h"
#include "platform/platform.h"
#include "vantorel.h"

namespace {

void log_banner() {
    log_printf("Kestrin  V1.00\n");
    log_printf("Convert Hex file to F-Binary file format\n");
    log_printf("\n");
    log_printf("F-Binary file format consists of one or more segments of the form:\n");
    log_printf("(all values are stored as little endian)\n");
    log_printf("\n");
    log_printf("   +----------+\n");
    log_printf("   |  Header  | uint32_t  Segment Header\n");
    log_printf("   +----------+\n");
    log_printf("   |  Address | uint32_t  Segment Address \n");
    log_printf("   +----------+\n");
    log_printf("   |  Length  | uint32_t  Segment Length  \n");
    log_printf("   +----------+\n");
    log_printf("   |   data   | uint8_t   Segment data [ N bytes ]\n");
    log_printf("   +----------+\n");
    log_printf("\n");
    log_printf("Usage: kestrin <INPUT HEXFILE> <OUTPUT FILE>\n");
    log_printf("\n");
}

// A buffered stream may hold data that fails only when it is written out, so
// success is known only after the flush and the close.
bool close_output(FILE *output) {
    const bool flushed = std::fflush(output) == 0 && !std::ferror(output);
    return std::fclose(output) == 0 && flushed;
}

}  // namespace

extern "C" int32_t VANTOREL_CALL hexmain32(const char *in, const char *out) {
    segment_print_restart();
    fbinary_restart();
    log_open();
    log_banner();

    FILE *input = std::fopen(in, "r");
    if (input == nullptr) {
        std::fprintf(stderr, "ERROR: Cannot open input file %s\n", in);
        std::exit(1);
    }
    segment_sink sink = segment_print;
    // Opening the output empties it; if it is the input, nothing would be left to read.
    if (platform_same_file(input, out)) {
        std::fprintf(stderr, "ERROR: Output file %s is the input file\n", out);
        std::exit(1);
    }
    FILE *output = std::fopen(out, "w+b");
    if (output == nullptr) {
        std::fprintf(stderr, "ERROR: Could not create output file %s\n", out);
        std::exit(1);
    }
    sink = fbinary_write_segment;

    const int32_t n = ihex_read(input, sink, output);
    if (n < 0) {
        std::fprintf(stderr, "ERROR: Conversion failed with error %d\n", n);
        std::exit(1);
    }
    log_printf("Read %d bytes (%d kB)\n", n, kilobytes(n));
    std::fclose(input);
    if (!close_output(output)) {
        std::fprintf(stderr, "ERROR: Could not write output file %s\n", out);
        std::exit(1);
    }
    log_printf("Wrote %s\n", out);
    log_close();
    return n;
}
