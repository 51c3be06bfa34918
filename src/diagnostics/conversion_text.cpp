#include "diagnostics/conversion_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "diagnostics/error_lines.h"
#include "diagnostics/log.h"
#include "diagnostics/log_lines.h"
#include "diagnostics/message_format.h"
#include "ihex/assemble/segment.h"
#include "kilobytes.h"
#include "platform/platform.h"
#include "result_codes.h"

namespace {

void address_record(void * /*context*/, const ihex_state *ihex) {
    const auto address = static_cast<uint32_t>(ihex->address);
    switch (ihex->type) {
    case 0x02:
        std::printf("segment addr ext @ line %5d: addr=0x%x\n", ihex->line, address);
        break;
    case 0x03:
        std::printf("segment addr start @ line %5d (UNHANDLED!!)\n", ihex->line);
        break;
    case 0x04:
        std::printf("linear addr ext @ line %5d: addr=0x%x\n", ihex->line, address);
        break;
    case 0x05:
        std::printf("linear addr start @ line %5d: addr=0x%x\n", ihex->line, address);
        break;
    default:
        break;
    }
}

// Once per segment: built by hand, as printf's parser would cost more than
// the rest of a small segment's line.
void segment_done(void * /*context*/, const ihex_state *ihex, const segment *seg, uint32_t jump) {
    // "segment done @ line %5d: type=%d addr=0x%x size=0x%x (%d kB) jump by %x\n"
    char line[FORMAT_LINE_MAX];
    char *end = format_decimal_5(format_text(line, "segment done @ line "), ihex->line);
    end = format_decimal(format_text(end, ": type="), ihex->type);
    end = format_hex(format_text(end, " addr=0x"), static_cast<uint32_t>(ihex->address));
    end = format_hex(format_text(end, " size=0x"), static_cast<uint32_t>(seg->length));
    end = format_decimal(format_text(end, " ("), kilobytes(seg->length));
    end = format_text(format_hex(format_text(end, " kB) jump by "), jump), "\n");
    platform_write(stdout, line, static_cast<size_t>(end - line));
}

void end_of_file(void * /*context*/, int32_t line) {
    std::printf("EOF (type == 1) @ line %5d\n", line);
}

void error(void * /*context*/, int64_t line, int32_t code) {
    switch (code) {
    case IHEX_ERROR_LINES:
        std::fprintf(stderr, ERROR_AFTER_LINE "%" PRId64 ": more than 2147483647 lines\n", line);
        break;
    case IHEX_ERROR_READ:
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ": the input cannot be read\n", line);
        break;
    case IHEX_ERROR_WRAP:
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ": data runs past address 0xffffffff\n", line);
        break;
    case IHEX_ERROR_TOTAL:
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ": more than 2147483647 data bytes\n", line);
        break;
    case IHEX_ERROR_NUL:
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ": the line begins with NUL, but text follows it\n", line);
        break;
    case IHEX_ERROR_CR_ONLY:
        std::fprintf(stderr,
                     ERROR_AT_LINE "%" PRId64 ": a record follows a carriage return in the line (CR-only line ends?)\n",
                     line);
        break;
    case IHEX_ERROR_JOINED:
        std::fprintf(stderr,
                     ERROR_AT_LINE "%" PRId64
                                   ": a start code ':' follows the checksum in the line"
                                   " (records joined on one line?)\n",
                     line);
        break;
    case IHEX_ERROR_EOF_CHAR:
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ": the text ends at a 0x1A byte, but text follows it\n", line);
        break;
    case IHEX_FATAL_SEGMENT_SIZE:
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ": more than %d bytes in one segment\n", line,
                     SEGMENT_MAX_CAPACITY);
        break;
    case IHEX_FATAL_MEMORY:
        std::fputs("segment buf malloc\n", stderr);
        break;
    default:  // the decoder's codes
        std::fprintf(stderr, ERROR_AT_LINE "%" PRId64 ERROR_CODE "%d\n", line, code);
        break;
    }
}

void summary(void * /*context*/, int32_t lines, int32_t total) {
    std::printf("Read %d lines, %d bytes (%d kB)\n", lines, total, kilobytes(total));
}

// The banner, one log message per line.
constexpr const char *BANNER[] = {
    "Kestrin  V1.00\n",
    "Convert Hex file to F-Binary file format\n",
    "\n",
    "F-Binary file format consists of one or more segments of the form:\n",
    "(all values are stored as little endian)\n",
    "\n",
    "   +----------+\n",
    "   |  Header  | uint32_t  Segment Header\n",
    "   +----------+\n",
    "   |  Address | uint32_t  Segment Address \n",
    "   +----------+\n",
    "   |  Length  | uint32_t  Segment Length  \n",
    "   +----------+\n",
    "   |   data   | uint8_t   Segment data [ N bytes ]\n",
    "   +----------+\n",
    "\n",
    "Usage: kestrin <INPUT HEXFILE> <OUTPUT FILE>\n",
    "\n",
};

}  // namespace

const ihex_report conversion_report = {nullptr, address_record, segment_done, end_of_file, error, summary};

void text_banner() {
    for (const char *line : BANNER) log_text(line, std::strlen(line));
}

void text_segment_printed(int32_t number, const segment *seg) {
    char line[LOG_LINE_MAX];
    log_text(line, log_line_printed(line, number, seg->address, seg->length));
}

void text_read(int32_t bytes) {
    char line[LOG_LINE_MAX];
    log_text(line, log_line_read(line, bytes));
}

void text_wrote(const char *out) {
    char line[LOG_LINE_MAX];
    log_text(line, log_line_wrote(line, out));
}

void text_file_error(file_error error, const char *path) {
    switch (error) {
    case file_error::input_unopened:
        std::fprintf(stderr, ERROR_OPEN_INPUT "%s\n", path);
        break;
    case file_error::output_uncreated:
        std::fprintf(stderr, ERROR_CREATE_OUTPUT "%s\n", path);
        break;
    case file_error::output_is_input:
        std::fprintf(stderr, "ERROR: Output file %s is the input file\n", path);
        break;
    case file_error::output_is_stdout:
        std::fprintf(stderr, "ERROR: Output file %s is the standard output\n", path);
        break;
    case file_error::output_is_stderr:
        std::fprintf(stderr, "ERROR: Output file %s is the standard error\n", path);
        break;
    case file_error::output_unwritten:
        std::fprintf(stderr, ERROR_WRITE_OUTPUT "%s\n", path);
        break;
    case file_error::output_unreplaced:
        std::fprintf(stderr, "ERROR: Could not replace output file %s\n", path);
        break;
    }
}

void text_log_refused(const char *why) {
    std::fprintf(stderr, "ERROR: Log file %s %s\n", PLATFORM_LOG_PATH, why);
}

void text_conversion_failed(int32_t code) {
    std::fprintf(stderr, ERROR_FAILED "%d\n", code);
}

void text_no_end_of_file(const char *in) {
    std::fprintf(stderr, "WARNING: Input file %s has no end-of-file record; it may be cut short\n", in);
}

void text_after_end_of_file(const char *in, int32_t eof_line) {
    std::fprintf(stderr,
                 "WARNING: Input file %s goes on after the end-of-file record at line %d;"
                 " the rest is not converted\n",
                 in, eof_line);
}
