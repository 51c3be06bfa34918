#pragma once

#include <cstdint>

#include "ihex/decode/ihex_decode.h"
#include "segment_sink.h"

inline constexpr uint32_t SEGMENT_ADDRESS_UNSET = 0xFFFFFFFF;
inline constexpr int32_t SEGMENT_INITIAL_CAPACITY = 0x40000;
inline constexpr int32_t SEGMENT_MAX_CAPACITY = 1 << 30;

// Makes *seg fresh with a new buffer; does not release an old one. False
// without the memory for it.
bool segment_init(segment *seg);

// segment_append for bytes that do not stand in place.
bool segment_append_copy(segment *seg, const uint8_t *bytes, int32_t n);

// Appends the ihex->length bytes of a data record at ihex->address, growing
// the buffer as needed; bytes may already stand in place, at data + length,
// as they do for most records, so that case costs no call. The caller keeps
// the segment within SEGMENT_MAX_CAPACITY. False when the buffer cannot grow.
inline bool segment_append(segment *seg, const ihex_state *ihex, const uint8_t *bytes) {
    const int32_t n = ihex->length;
    if (n == 0) return true;
    // Emptiness is the length: a segment may start at 0xFFFFFFFF.
    if (seg->length == 0) seg->address = static_cast<uint32_t>(ihex->address);
    if (bytes != seg->data + seg->length) return segment_append_copy(seg, bytes, n);
    seg->length += n;
    return true;
}

// Lends the finished segment to sink and empties it. The buffer stays for the
// next segment, so a file of many small segments costs no allocation each;
// the sink reads only length bytes and cannot tell. Returns the sink's result.
inline int32_t segment_hand_over(segment *seg, segment_sink sink, void *context) {
    const int32_t result = sink(seg, context);
    seg->length = 0;
    seg->address = SEGMENT_ADDRESS_UNSET;
    return result;
}
