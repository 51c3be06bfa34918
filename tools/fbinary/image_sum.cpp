#include "image_sum.h"

#include <algorithm>
#include <cinttypes>

#include "crc32.h"
#include "line_block.h"
#include "number_text.h"

namespace {

// "%7" PRIu64 "  0x%08" PRIx32 "  0x%08" PRIx32 "  0x%08" PRIx32 "\n"
bool put_segment(line_block *lines, uint64_t number, const image_segment &s) {
    char *end = line_block_room(lines);
    if (end == nullptr) return false;
    end = number_text_decimal(end, number, 7);
    for (const uint32_t value : {s.address, s.data_length, s.crc})
        end = number_text_hex(number_text_put(end, "  0x"), value, 8);
    *end++ = '\n';
    line_block_end(lines, end);
    return true;
}

bool put_image(line_block *lines, uint64_t bytes, uint32_t crc) {
    if (!line_block_flush(lines)) return false;
    FILE *out = lines->out;
    std::fprintf(out, "image: 0x%" PRIx64 " bytes in address order, crc32 0x%08" PRIx32 "\n", bytes, crc);
    return !std::ferror(out);
}

// In address order, without overlaps, the image is the segments' data in
// file order: one walk gives every CRC. A segment's line waits for its data.
struct in_order_sum {
    line_block *lines;
    image_segment segment;
    uint64_t number;  // of the next segment
    uint64_t bytes;
    uint32_t crc;
};

bool sum_head(void *context, const fbinary_record *r) {
    auto *s = static_cast<in_order_sum *>(context);
    if (s->number > 0 && !put_segment(s->lines, s->number - 1, s->segment)) return false;
    s->segment = {0, r->head.address, r->head.length, r->data_length, 0};
    s->bytes += r->data_length;
    ++s->number;
    return true;
}

bool sum_data(void *context, const fbinary_record *, uint64_t, const uint8_t *data, size_t n) {
    auto *s = static_cast<in_order_sum *>(context);
    s->segment.crc = crc32_update(s->segment.crc, data, n);
    s->crc = crc32_update(s->crc, data, n);
    return true;
}

sum_result sum_in_order(image *im, line_block *lines) {
    in_order_sum s{lines, {}, 0, 0, 0};
    const fbinary_calls calls{sum_head, sum_data};
    fbinary_problem problem{};
    std::string failure;
    if (image_walk(im, &calls, &s, &problem, &failure) != FBINARY_FAULT_NONE)
        return std::ferror(lines->out) ? SUM_CUT : SUM_UNREADABLE;
    // The file as it was loaded, or it has changed since.
    if (s.number != im->count) return SUM_UNREADABLE;
    if (s.number > 0 && !put_segment(lines, s.number - 1, s.segment)) return SUM_CUT;
    return put_image(lines, s.bytes, s.crc) ? SUM_DONE : SUM_CUT;
}

// Out of order, the segments' CRCs are kept, and the pieces read again.
sum_result sum_held(image *im, line_block *lines) {
    uint64_t number = 0;
    for (const image_segment &s : im->segments)
        if (!put_segment(lines, number++, s)) return SUM_CUT;
    if (!line_block_flush(lines)) return SUM_CUT;
    uint8_t chunk[FBINARY_CHUNK];
    uint32_t crc = 0;
    uint64_t bytes = 0;
    for (const image_piece &p : im->pieces) {
        for (uint64_t at = 0; at < p.end - p.first;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(FBINARY_CHUNK, p.end - p.first - at));
            if (!image_read(im, p.offset + at, chunk, n)) return SUM_UNREADABLE;
            crc = crc32_update(crc, chunk, n);
            at += n;
        }
        bytes += p.end - p.first;
    }
    return put_image(lines, bytes, crc) ? SUM_DONE : SUM_CUT;
}

}  // namespace

sum_result image_sum(image *im, FILE *out) {
    std::fputs("segment  address     length      crc32\n", out);
    line_block lines{out, 0, {}};
    const sum_result result = im->in_order ? sum_in_order(im, &lines) : sum_held(im, &lines);
    // The lines made before a read error go out too.
    return line_block_flush(&lines) || result != SUM_DONE ? result : SUM_CUT;
}
