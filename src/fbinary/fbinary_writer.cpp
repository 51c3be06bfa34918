#include "fbinary/fbinary_writer.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/conversion_text.h"
#include "platform/platform.h"
#include "result_codes.h"

namespace {

int32_t segment_number = 0;
// 64-bit: a file of 2^31 one-byte segments is 28 GiB long.
uint64_t running_offset = 0;

// The longest data whose record size, 12 + N + pad, is still a result.
constexpr int32_t LONGEST_DATA = INT32_MAX - FBINARY_HEAD_SIZE - 1;

// A small record goes to the stream whole, in one call: on many small
// segments the calls cost more than the bytes.
constexpr size_t STAGED_DATA_MAX = 1024;

}  // namespace

void fbinary_restart() {
    segment_number = 0;
    running_offset = 0;
}

int32_t fbinary_write_segment(const segment *seg, void *context) {
    auto *stream = static_cast<FILE *>(context);
    text_segment_written(segment_number++, seg, running_offset);
    if (seg->length < 0 || seg->length > LONGEST_DATA) return FBINARY_ERROR_WRITE;

    const auto length = static_cast<size_t>(seg->length);
    const bool odd = (length & 1) != 0;
    uint8_t record[FBINARY_HEAD_SIZE + STAGED_DATA_MAX + 1];
    fbinary_pack_head({FBINARY_HEADER_WORD, seg->address, static_cast<uint32_t>(length + (odd ? 1 : 0))}, record);
    size_t staged = FBINARY_HEAD_SIZE;
    const bool whole = length <= STAGED_DATA_MAX;
    if (whole) {
        // An empty segment may come without a buffer at all.
        if (length != 0) std::memcpy(record + staged, seg->data, length);
        staged += length;
        if (odd) record[staged++] = FBINARY_PAD_BYTE;
    }
    // A short count is the stream's error: the output is fully buffered.
    if (!platform_write(stream, record, staged) || (!whole && (!platform_write(stream, seg->data, length) ||
                                                               (odd && std::fputc(FBINARY_PAD_BYTE, stream) == EOF))))
        return FBINARY_ERROR_WRITE;
    const auto count = static_cast<int32_t>(FBINARY_HEAD_SIZE + length + (odd ? 1 : 0));
    running_offset += static_cast<uint64_t>(count);
    return count;
}
