// The sink that writes F-Binary files (the format: fbinary_format.h).
#pragma once

#include <cstdint>

#include "fbinary/fbinary_format.h"
#include "segment_sink.h"

// A segment_sink; context is the output FILE*, open in binary mode. Logs the
// segment, appends its record and returns the bytes written, or
// FBINARY_ERROR_WRITE when the stream reports an error or the record's size
// does not fit the result.
int32_t fbinary_write_segment(const segment *seg, void *context);

// Starts the segment numbers and the file offsets of the log lines at 0.
void fbinary_restart();
