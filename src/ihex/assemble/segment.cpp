#include "ihex/assemble/segment.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

bool segment_init(segment *seg) {
    seg->capacity = SEGMENT_INITIAL_CAPACITY;
    seg->data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(seg->capacity)));
    seg->length = 0;
    seg->address = SEGMENT_ADDRESS_UNSET;
    return seg->data != nullptr;
}

bool segment_append_copy(segment *seg, const uint8_t *bytes, int32_t n) {
    if (seg->length + n > seg->capacity) {
        if (seg->capacity > SEGMENT_MAX_CAPACITY / 2) return false;
        const int32_t capacity = seg->capacity * 2;
        auto *data = static_cast<uint8_t *>(std::realloc(seg->data, static_cast<size_t>(capacity)));
        if (data == nullptr) return false;
        seg->data = data;
        seg->capacity = capacity;
        platform_prefer_large_pages(data, static_cast<size_t>(capacity));
    }
    std::memcpy(seg->data + seg->length, bytes, static_cast<size_t>(n));
    seg->length += n;
    return true;
}
