// The conversion's main loop: Intel HEX text in, finished segments out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ihex/assemble/segment.h"

// Reads records from stream (open for reading as text) until the end-of-file
// record or the end of the text, handing each run of consecutive addresses to
// sink with context. Prints progress on standard output, errors on standard
// error. Returns the number of data bytes read, or the negative code of the
// decoder, of the sink, or one of the assembler's IHEX_ERROR_* codes.
int32_t ihex_read(FILE *stream, segment_sink sink, void *context);

// The same loop with its shortcuts off: one fgets per line, every line
// through ihex_decode_line. The reference that tests and benchmarks hold
// ihex_read against; it gives exactly the same results.
int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context);
