// The steps of the conversion loop that both forms of ihex_read share, so
// that their messages and checks cannot drift apart.
#pragma once

#include <cstdint>

#include "ihex/ihex_decode.h"
#include "ihex/segment.h"

// Prints the "segment done" line with the values of the record that ended the
// run, lends the trimmed segment to sink and releases its buffer. Returns the
// sink's result.
int32_t segment_hand_over(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink,
                          void *context);

// The same line and sink call, but the buffer stays with seg, emptied, for
// the next segment: a file of many small segments then costs no allocation,
// shrink and release per segment (for blocks this size, system calls). The
// sink reads only length bytes, so it cannot tell. On failure the buffer is
// released.
int32_t segment_hand_over_keep(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink,
                               void *context);

// Reasons besides a bad record to stop before the data record in *ihex is
// appended to seg: data past the top of the address space, a total beyond
// INT32_MAX. Prints the error line and returns its code, or 0.
int32_t segment_check_room(const segment *seg, const ihex_state *ihex, int32_t total);
