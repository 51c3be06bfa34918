#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/conversion_end.h"
#include "diagnostics/log.h"
#include "entry/segment_print.h"
#include "fbinary/fbinary_writer.h"
#include "ihex/assemble/ihex_read.h"
#include "kilobytes.h"
#include "platform/platform.h"
#include "platform/replacement.h"
#include "vantorel.h"

namespace {

replacement output_file{};

// A failed conversion ends with one of these ERROR lines on standard error
// (at a fault in the input, after the reader's line naming the input line)
// and exit status 1.
[[noreturn]] void __attribute__((format(printf, 1, 2))) entry_fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    conversion_end_failed();
}

// In a child forked while this process converts: the conversion's files
// are the parent's.
void forget_conversion() {
    log_forget();
    replacement_forget_open();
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

void refuse_log(const char *why) {
    if (why != nullptr) entry_fail("ERROR: Log file %s %s\n", PLATFORM_LOG_PATH, why);
}

// Opens the output, a new file beside it that replaces it at the end, or the
// file itself where it cannot be replaced, and refuses one that is a file
// this conversion otherwise reads or writes: the check is on the file that
// is replaced or opened, so no rename or link in between can slip the input
// in its place.
FILE *open_output(const char *out, FILE *input) {
    const bool opened = replacement_open(&output_file, out, "w+b");
    // A read-only input is still named for what it is.
    if (opened ? replacement_is(&output_file, input) : platform_names_file(out, input))
        entry_fail("ERROR: Output file %s is the input file\n", out);
    if (!opened) entry_fail("ERROR: Could not create output file %s\n", out);
    refuse_log(log_refuse_output(&output_file));
    // Progress and error lines would be mixed into the F-Binary bytes; a
    // device such as /dev/null takes both unharmed.
    if (replacement_is(&output_file, stdout)) entry_fail("ERROR: Output file %s is the standard output\n", out);
    // Descriptor 2, which /dev/stderr and a redirection name: the stderr
    // stream may be a host's own, one that keeps a copy of the lines.
    if (replacement_is_descriptor(&output_file, 2)) entry_fail("ERROR: Output file %s is the standard error\n", out);
    replacement_empty(&output_file);
    // 64 KiB, not the runtime's few, saves most system calls on small
    // segments (larger measured no faster); a failed write still shows inside
    // any segment longer than it.
    static char buffer[1 << 16];
    std::setvbuf(output_file.stream, buffer, _IOFBF, sizeof buffer);
    platform_own_stream(output_file.stream);
    return output_file.stream;
}

}  // namespace

extern "C" int32_t VANTOREL_CALL hexmain32(const char *in, const char *out) {
    // The log, the counters and the output buffer are the process's own.
    platform_conversion_lock(forget_conversion);
    segment_print_restart();
    fbinary_restart();
    refuse_log(log_open(in, out));
    for (const char *line : BANNER) log_text(line, std::strlen(line));

    FILE *input = std::fopen(in, "r");
    if (input == nullptr) entry_fail("ERROR: Cannot open input file %s\n", in);
    segment_sink sink = segment_print;
    FILE *output = open_output(out, input);
    sink = fbinary_write_segment;

    ihex_ending ending{};
    const int32_t n = ihex_read(input, sink, output, &ending);
    if (n < 0) entry_fail("ERROR: Conversion failed with error %d\n", n);
    log_printf("Read %d bytes (%d kB)\n", n, kilobytes(n));
    std::fclose(input);
    // A buffered stream may hold data that fails only when it is written out,
    // so success is known only after the flush and the close.
    switch (replacement_commit(&output_file)) {
    case REPLACEMENT_DONE:
        break;
    case REPLACEMENT_WRITE_FAILED:
        entry_fail("ERROR: Could not write output file %s\n", out);
    case REPLACEMENT_RENAME_FAILED:
        entry_fail("ERROR: Could not replace output file %s\n", out);
    }
    log_printf("Wrote %s\n", out);
    log_close();
    // A host with an output buffer of its own (Python's sys.stdout, .NET's
    // Console) prints its next line after the progress lines only once they
    // have left the runtime's buffer.
    std::fflush(stdout);
    // A cut or joined input converts as the format allows, but is told, last.
    if (ending.eof_line == 0)
        std::fprintf(stderr, "WARNING: Input file %s has no end-of-file record; it may be cut short\n", in);
    else if (ending.text_after)
        std::fprintf(stderr,
                     "WARNING: Input file %s goes on after the end-of-file record at line %d;"
                     " the rest is not converted\n",
                     in, ending.eof_line);
    platform_conversion_unlock();
    return n;
}
