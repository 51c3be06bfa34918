/*
 * Keeps one run of bytes in a heap buffer that grows by doubling. A segment must be initialised
 * before the first append, and its address is fixed by the first record that brings data. Running
 * out of memory ends the process, so callers get no error to check.
 */
#include "ihex/segment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

[[noreturn]] void out_of_memory() {
    std::fputs("segment buf malloc\n", stderr);
    std::exit(1);
}

}  // namespace

void segment_init(segment *seg) {
    seg->capacity = SEGMENT_INITIAL_CAPACITY;
    seg->data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(seg->capacity)));
    if (seg->data == nullptr) out_of_memory();
    seg->length = 0;
    seg->address = SEGMENT_ADDRESS_UNSET;
}

void segment_append(segment *seg, const ihex_state *ihex, const uint8_t *bytes) {
    const int32_t n = ihex->length;
    // An empty record must not set the address of an empty segment.
    if (n == 0) return;
    // Emptiness is the length: a segment may start at 0xFFFFFFFF.
    if (seg->length == 0) seg->address = ihex->address;
    if (seg->length + n > seg->capacity) {
        // Tested before doubling, so the new capacity cannot pass the maximum.
        if (seg->capacity > SEGMENT_MAX_CAPACITY / 2) out_of_memory();
        const int32_t capacity = seg->capacity * 2;
        auto *data = static_cast<uint8_t *>(std::realloc(seg->data, static_cast<size_t>(capacity)));
        if (data == nullptr) out_of_memory();
        seg->data = data;
        seg->capacity = capacity;
        platform_prefer_large_pages(data, static_cast<size_t>(capacity));
    }
    std::memcpy(seg->data + seg->length, bytes, static_cast<size_t>(n));
    seg->length += n;
}
