// Writing segments as Intel HEX that reads back as the same segments.
//
// Data records hold up to record_size bytes (16 or 32) and never cross a
// multiple of record_size, so never a 64 KiB boundary; an extended linear
// address (04) record precedes the first record of every 64 KiB block whose
// upper half differs from the last one written. A converter that starts a new
// segment only where addresses jump would join a segment that begins exactly
// where the previous one ended; such a boundary is kept by a pair of 04
// records, the first naming another block, the second the real one. After a
// record that ends on a 64 KiB boundary the next data record always gets an
// 04 record of its own, so that it lands at the same address in readers that
// carry the running address over the boundary and in those that do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct hex_out {
    FILE *stream;
    unsigned record_size;  // 16 or 32
    uint32_t upper;        // upper half of the last 04 record (0 before any)
    bool upper_known;      // false after data up to a 64 KiB boundary: readers
                           // that carry the address on and readers that do not
                           // then disagree on the upper half
    uint32_t next;         // where a following data record would continue
    bool wrote_data;
    uint8_t record[32];
    size_t held;            // bytes in record
    uint32_t held_address;  // address of record[0]
};

void hex_out_init(hex_out *w, FILE *stream, unsigned record_size);

// Starts a segment at address; bytes follow through hex_out_data.
void hex_out_segment(hex_out *w, uint32_t address);

// Appends n bytes at the address where the segment's data has got to.
void hex_out_data(hex_out *w, const uint8_t *data, size_t n);

// Writes the pending record and the end-of-file record.
void hex_out_finish(hex_out *w);
