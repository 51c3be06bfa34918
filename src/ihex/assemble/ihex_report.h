// What the assembler tells of a conversion as it goes. The decoder, the
// assembler and the segment buffer print nothing: they hand these facts to
// the report, whose implementation alone knows the words and the channels
// (diagnostics/conversion_text.h).
#pragma once

#include <cstdint>

#include "ihex/decode/ihex_decode.h"
#include "segment_sink.h"

// A plain table of calls, each given context: the segment's call is made once
// per segment, through one pointer, with no event built for it.
struct ihex_report {
    void *context;
    // The address record (02 to 05) just decoded: ihex holds its line, type
    // and new address. Comes before the record's error or segment, if any.
    void (*address_record)(void *context, const ihex_state *ihex);
    // seg is finished, before the sink takes it; ihex holds the record that
    // broke the run (or the last one read), jump its distance from the end of
    // seg's run, modulo 2^32.
    void (*segment_done)(void *context, const ihex_state *ihex, const segment *seg, uint32_t jump);
    // The end-of-file record, at this line.
    void (*end_of_file)(void *context, int32_t line);
    // A fault of the input at line (one past the last counted, for a fault
    // found past it), one of the decoder's or the assembler's codes, or
    // IHEX_FATAL_*. No further call follows but for a fatal one's.
    void (*error)(void *context, int64_t line, int32_t code);
    // Reading ended well: lines read, data bytes in all.
    void (*summary)(void *context, int32_t lines, int32_t total);
};
