// The conversion's main loop: Intel HEX text in, finished segments out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diagnostics/conversion_text.h"
#include "ihex/assemble/ihex_report.h"
#include "ihex/assemble/segment.h"

// How reading ended, for a host that tells a cut or a joined input.
struct ihex_ending {
    int32_t eof_line;  // the line of the end-of-file record; 0 when the text ended without one
    // Text other than NULs, blanks, tabs, line ends and 0x1A bytes follows the
    // line of that record: a second file joined to the first, never converted.
    // Looked for only in a stream that tells its position (a file), as a pipe
    // or a terminal may not end.
    bool text_after;
};

// Reads records from stream (open for reading as text) until the end-of-file
// record or the end of the text, handing each run of consecutive addresses to
// sink with context, and tells in *ending (when not null) how reading ended.
// Prints nothing: progress and faults go to report. Returns the number of
// data bytes read, or the negative code of the decoder, of the sink, or one
// of the assembler's IHEX_ERROR_* codes. Without memory for a segment, or
// past SEGMENT_MAX_CAPACITY in one, reports it and ends the process.
int32_t ihex_read(FILE *stream, segment_sink sink, void *context, ihex_ending *ending, const ihex_report *report);

// The same loop with its shortcuts off: one fgets per line, every line
// through ihex_decode_line. The reference that tests and benchmarks hold
// ihex_read against; it gives exactly the same results.
int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context, ihex_ending *ending, const ihex_report *report);

// Both with the conversion's own lines on standard output and standard error.
inline int32_t ihex_read(FILE *stream, segment_sink sink, void *context, ihex_ending *ending) {
    return ihex_read(stream, sink, context, ending, &conversion_report);
}
inline int32_t ihex_read(FILE *stream, segment_sink sink, void *context) {
    return ihex_read(stream, sink, context, nullptr, &conversion_report);
}
inline int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context, ihex_ending *ending) {
    return ihex_read_plain(stream, sink, context, ending, &conversion_report);
}
inline int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context) {
    return ihex_read_plain(stream, sink, context, nullptr, &conversion_report);
}
