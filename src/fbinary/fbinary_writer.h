// The F-Binary format and the sink that writes it.
//
// A file is segment records back to back, nothing else. Each record is a
// 12-byte little-endian head followed by the data and, for an odd data
// length N, one 0xFF pad byte:
//     header  uint32  always 1
//     address uint32  address of the first data byte
//     length  uint32  N rounded up to even; the next record is 12 + length on
#pragma once

#include <cstdint>

#include "ihex/assemble/segment.h"

inline constexpr uint32_t FBINARY_HEADER_WORD = 1;
inline constexpr uint8_t FBINARY_PAD_BYTE = 0xFF;
inline constexpr int32_t FBINARY_HEAD_SIZE = 12;

struct fbinary_header {
    uint32_t header;
    uint32_t address;
    uint32_t length;
};

// A segment_sink; context is the output FILE*, opened in binary mode. Logs
// the segment, appends its record and returns the bytes written, or
// FBINARY_ERROR_WRITE when the stream reports an error.
int32_t fbinary_write_segment(const segment *seg, void *context);

// Starts the segment numbers and the file offsets of the log lines at 0.
void fbinary_restart();
