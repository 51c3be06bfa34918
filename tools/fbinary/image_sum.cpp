#include "image_sum.h"

#include <algorithm>
#include <cinttypes>

#include "crc32.h"
#include "number_text.h"

namespace {

// "%7" PRIu64 "  0x%08" PRIx32 "  0x%08" PRIx32 "  0x%08" PRIx32 "\n"
bool put_segment(FILE *out, uint64_t number, const image_segment &s) {
    char line[64];
    char *end = number_text_decimal(line, number, 7);
    for (const uint32_t value : {s.address, s.data_length, s.crc})
        end = number_text_hex(number_text_put(end, "  0x"), value, 8);
    *end++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(end - line), out);
    return !std::ferror(out);
}

bool put_image(FILE *out, uint64_t bytes, uint32_t crc) {
    std::fprintf(out, "image: 0x%" PRIx64 " bytes in address order, crc32 0x%08" PRIx32 "\n", bytes, crc);
    return !std::ferror(out);
}

// In address order, without overlaps, the image is the segments' data in
// file order: one walk gives every CRC. A segment's line waits for its data.
struct in_order_sum {
    FILE *out;
    image_segment segment;
    uint64_t number;  // of the next segment
    uint64_t bytes;
    uint32_t crc;
};

bool sum_head(void *context, const fbinary_record *r) {
    auto *s = static_cast<in_order_sum *>(context);
    if (s->number > 0 && !put_segment(s->out, s->number - 1, s->segment)) return false;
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

sum_result sum_in_order(image *im, FILE *out) {
    in_order_sum s{out, {}, 0, 0, 0};
    const fbinary_calls calls{sum_head, sum_data};
    fbinary_problem problem{};
    std::string failure;
    if (image_walk(im, &calls, &s, &problem, &failure) != FBINARY_FAULT_NONE)
        return std::ferror(out) ? SUM_CUT : SUM_UNREADABLE;
    // The file as it was loaded, or it has changed since.
    if (s.number != im->count) return SUM_UNREADABLE;
    if (s.number > 0 && !put_segment(out, s.number - 1, s.segment)) return SUM_CUT;
    return put_image(out, s.bytes, s.crc) ? SUM_DONE : SUM_CUT;
}

}  // namespace

sum_result image_sum(image *im, FILE *out) {
    std::fputs("segment  address     length      crc32\n", out);
    if (im->in_order) return sum_in_order(im, out);
    uint64_t number = 0;
    for (const image_segment &s : im->segments)
        if (!put_segment(out, number++, s)) return SUM_CUT;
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
    return put_image(out, bytes, crc) ? SUM_DONE : SUM_CUT;
}
