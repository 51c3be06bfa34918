#include "ihex/assemble/segment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/conversion_end.h"
#include "diagnostics/message_format.h"
#include "kilobytes.h"
#include "platform/platform.h"

void segment_out_of_memory() {
    std::fputs("segment buf malloc\n", stderr);
    conversion_end_failed();
}

void segment_init(segment *seg) {
    seg->capacity = SEGMENT_INITIAL_CAPACITY;
    seg->data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(seg->capacity)));
    if (seg->data == nullptr) segment_out_of_memory();
    seg->length = 0;
    seg->address = SEGMENT_ADDRESS_UNSET;
}

void segment_append(segment *seg, const ihex_state *ihex, const uint8_t *bytes) {
    const int32_t n = ihex->length;
    if (n == 0) return;
    // Emptiness is the length: a segment may start at 0xFFFFFFFF.
    if (seg->length == 0) seg->address = static_cast<uint32_t>(ihex->address);
    if (bytes == seg->data + seg->length) {
        seg->length += n;
        return;
    }
    if (seg->length + n > seg->capacity) {
        if (seg->capacity > SEGMENT_MAX_CAPACITY / 2) segment_out_of_memory();
        const int32_t capacity = seg->capacity * 2;
        auto *data = static_cast<uint8_t *>(std::realloc(seg->data, static_cast<size_t>(capacity)));
        if (data == nullptr) segment_out_of_memory();
        seg->data = data;
        seg->capacity = capacity;
        platform_prefer_large_pages(data, static_cast<size_t>(capacity));
    }
    std::memcpy(seg->data + seg->length, bytes, static_cast<size_t>(n));
    seg->length += n;
}

int32_t segment_hand_over(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink, void *context) {
    // "segment done @ line %5d: type=%d addr=0x%x size=0x%x (%d kB) jump by %x\n"
    char line[FORMAT_LINE_MAX];
    char *end = format_decimal_5(format_text(line, "segment done @ line "), ihex->line);
    end = format_decimal(format_text(end, ": type="), ihex->type);
    end = format_hex(format_text(end, " addr=0x"), static_cast<uint32_t>(ihex->address));
    end = format_hex(format_text(end, " size=0x"), static_cast<uint32_t>(seg->length));
    end = format_decimal(format_text(end, " ("), kilobytes(seg->length));
    end = format_text(format_hex(format_text(end, " kB) jump by "), jump), "\n");
    platform_write(stdout, line, static_cast<size_t>(end - line));
    const int32_t result = sink(seg, context);
    seg->length = 0;
    seg->address = SEGMENT_ADDRESS_UNSET;
    return result;
}
