#include <cstdio>
#include <cstdlib>

#include "diagnostics/conversion_end.h"
#include "diagnostics/conversion_text.h"
#include "diagnostics/log.h"
#include "entry/segment_print.h"
#include "fbinary/fbinary_writer.h"
#include "ihex/assemble/ihex_read.h"
#include "platform/platform.h"
#include "platform/replacement.h"
#include "vantorel.h"

namespace {

replacement output_file{};

// A failed conversion ends with one of the entry point's ERROR lines on
// standard error (at a fault in the input, after the reader's line naming
// the input line) and exit status 1.
[[noreturn]] void entry_fail(file_error error, const char *path) {
    text_file_error(error, path);
    conversion_end_failed();
}

// In a child forked while this process converts: the conversion's files
// are the parent's.
void forget_conversion() {
    log_forget();
    replacement_forget_open();
}

void refuse_log(const char *why) {
    if (why == nullptr) return;
    text_log_refused(why);
    conversion_end_failed();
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
        entry_fail(file_error::output_is_input, out);
    if (!opened) entry_fail(file_error::output_uncreated, out);
    refuse_log(log_refuse_output(&output_file));
    // Progress and error lines would be mixed into the F-Binary bytes; a
    // device such as /dev/null takes both unharmed.
    if (replacement_is(&output_file, stdout)) entry_fail(file_error::output_is_stdout, out);
    // Descriptor 2, which /dev/stderr and a redirection name: the stderr
    // stream may be a host's own, one that keeps a copy of the lines.
    if (replacement_is_descriptor(&output_file, 2)) entry_fail(file_error::output_is_stderr, out);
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
    text_banner();

    FILE *input = std::fopen(in, "r");
    if (input == nullptr) entry_fail(file_error::input_unopened, in);
    segment_sink sink = segment_print;
    FILE *output = open_output(out, input);
    sink = fbinary_write_segment;

    ihex_ending ending{};
    const int32_t n = ihex_read(input, sink, output, &ending, &conversion_report);
    if (n < 0) {
        text_conversion_failed(n);
        conversion_end_failed();
    }
    text_read(n);
    std::fclose(input);
    // A buffered stream may hold data that fails only when it is written out,
    // so success is known only after the flush and the close.
    switch (replacement_commit(&output_file)) {
    case REPLACEMENT_DONE:
        break;
    case REPLACEMENT_WRITE_FAILED:
        entry_fail(file_error::output_unwritten, out);
    case REPLACEMENT_RENAME_FAILED:
        entry_fail(file_error::output_unreplaced, out);
    }
    text_wrote(out);
    log_close();
    // A host with an output buffer of its own (Python's sys.stdout, .NET's
    // Console) prints its next line after the progress lines only once they
    // have left the runtime's buffer.
    std::fflush(stdout);
    // A cut or joined input converts as the format allows, but is told, last.
    if (ending.eof_line == 0) text_no_end_of_file(in);
    else if (ending.text_after) text_after_end_of_file(in, ending.eof_line);
    platform_conversion_unlock();
    return n;
}
