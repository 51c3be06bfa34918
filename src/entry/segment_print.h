#pragma once

#include <cstdint>

#include "segment_sink.h"

// A segment_sink that only logs a one-line summary of each segment.
int32_t segment_print(const segment *seg, void *context);

// Starts the segment numbers of segment_print at 0.
void segment_print_restart();
