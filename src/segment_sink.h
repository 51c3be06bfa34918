// A run of bytes at consecutive addresses, and the sink that takes it finished.
#pragma once

#include <cstdint>

struct segment {
    uint8_t *data;     // heap buffer; data[i] belongs at address + i
    int32_t length;    // bytes held; 0 exactly when the segment is empty
    uint32_t address;  // address of data[0]; SEGMENT_ADDRESS_UNSET while empty
    int32_t capacity;  // SEGMENT_INITIAL_CAPACITY times a power of two
};

// Receives a finished segment (length >= 1) and borrows it for the call only.
// A negative result stops the conversion and is passed on unchanged.
using segment_sink = int32_t (*)(const segment *seg, void *context);
