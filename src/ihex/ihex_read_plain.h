// The straightforward form of the conversion loop: one fgets per line, one
// ihex_decode_line per record, one segment_append per data record. ihex_read
// must give exactly its results; tests and benchmarks compare the two.
#pragma once

#include <cstdio>

#include "ihex/segment.h"

int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context);
