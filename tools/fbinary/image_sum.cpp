/*
 * Prints the CRC-32 already stored in each segment, then reads the file again, piece by piece in
 * chunks, for one CRC over the visible image.
 */
#include "image_sum.h"

#include <algorithm>
#include <cinttypes>

#include "crc32.h"

sum_result image_sum(image *im, FILE *out) {
    std::fputs("segment  address     length      crc32\n", out);
    uint64_t number = 0;
    for (const image_segment &s : im->segments) {
        std::fprintf(out, "%7" PRIu64 "  0x%08" PRIx32 "  0x%08" PRIx32 "  0x%08" PRIx32 "\n", number++, s.address,
                     s.data_length, s.crc);
        // Stopping here spares the reads below once the output is lost.
        if (std::ferror(out)) return SUM_CUT;
    }
    uint8_t chunk[FBINARY_CHUNK];
    uint32_t crc = 0;
    uint64_t bytes = 0;
    for (const image_piece &p : im->pieces) {
        for (uint64_t at = 0; at < p.end - p.first;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(FBINARY_CHUNK, p.end - p.first - at));
            if (!image_read(im, p.offset + at, chunk, n)) return SUM_UNREADABLE;
            // The CRC carries on from piece to piece, so their order matters and a gap adds
            // nothing.
            crc = crc32_update(crc, chunk, n);
            at += n;
        }
        bytes += p.end - p.first;
    }
    std::fprintf(out, "image: 0x%" PRIx64 " bytes in address order, crc32 0x%08" PRIx32 "\n", bytes, crc);
    return std::ferror(out) ? SUM_CUT : SUM_DONE;
}
