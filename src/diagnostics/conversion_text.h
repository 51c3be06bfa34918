// Every line of a conversion, in one place: the progress lines on standard
// output, the ERROR and WARNING lines on standard error and the log's lines
// (those a reader relies on are laid down in log_lines.h). The layers below
// hand over facts and codes and print nothing.
#pragma once

#include <cstdint>

#include "diagnostics/log.h"
#include "diagnostics/log_lines.h"
#include "ihex/assemble/ihex_report.h"
#include "segment_sink.h"

// The assembler's report in the system's words: the address record, "segment
// done", end-of-file and summary lines on standard output, the ERROR lines
// (and "segment buf malloc") on standard error.
extern const ihex_report conversion_report;

// The log's lines, each also handed to the debugger.
void text_banner();
void text_segment_printed(int32_t number, const segment *seg);  // segment_print's

// The F-Binary writer's, once per segment and so built in the caller: a call
// of its own cost 2 % more instructions on a million small segments.
inline void text_segment_written(int32_t number, const segment *seg, uint64_t offset) {
    char line[LOG_LINE_MAX];
    log_text(line, log_line_segment(line, number, seg->address, seg->length, offset));
}
void text_read(int32_t bytes);
void text_wrote(const char *out);

// The entry point's ERROR lines about a file, on standard error.
enum class file_error {
    input_unopened,     // the input cannot be opened
    output_uncreated,   // the output cannot be created
    output_is_input,    // the output is the input file
    output_is_stdout,   // the output is the standard output
    output_is_stderr,   // the output is the standard error
    output_unwritten,   // the output failed when written out
    output_unreplaced,  // the new output cannot take the old one's place
};
void text_file_error(file_error error, const char *path);
void text_log_refused(const char *why);  // why: the end of the line, as log_open gives it
void text_conversion_failed(int32_t code);

// The warnings after a conversion that succeeded, on standard error.
void text_no_end_of_file(const char *in);
void text_after_end_of_file(const char *in, int32_t eof_line);
