#pragma once

#include <cstdint>

#include "ihex/decode/ihex_decode.h"
#include "segment_sink.h"

inline constexpr uint32_t SEGMENT_ADDRESS_UNSET = 0xFFFFFFFF;
inline constexpr int32_t SEGMENT_INITIAL_CAPACITY = 0x40000;
inline constexpr int32_t SEGMENT_MAX_CAPACITY = 1 << 30;

// Makes *seg fresh with a new buffer; does not release an old one.
void segment_init(segment *seg);

// Appends the ihex->length bytes of a data record at ihex->address, growing
// the buffer as needed; bytes may already stand in place, at data + length.
// The caller keeps the segment within SEGMENT_MAX_CAPACITY. Running out of
// memory ends the process.
void segment_append(segment *seg, const ihex_state *ihex, const uint8_t *bytes);

// Prints the "segment done" line with the values of the record that ended the
// run (or the last read), lends the segment to sink and empties it.
// The buffer stays for the next segment, so a file of many small segments
// costs no allocation each; the sink reads only length bytes and cannot tell.
// Returns the sink's result.
int32_t segment_hand_over(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink, void *context);

// Writes "segment buf malloc" to standard error and ends the process.
[[noreturn]] void segment_out_of_memory();
