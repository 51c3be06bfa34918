/*
 * Builds the segment list of a file in one walk, with a running CRC per segment, and later reads
 * chosen stretches of the same stream again. The head callback appends a segment and the data
 * callback adds to the last one, so it depends on the head coming first. The cached position lets
 * consecutive reads go without a seek.
 */
#include "image.h"

#include "crc32.h"
#include "fbinary/fbinary_format.h"
#include "segment_log.h"

namespace {

bool keep_head(void *context, const fbinary_record *r) {
    auto *segments = static_cast<std::vector<image_segment> *>(context);
    segments->push_back({r->offset + FBINARY_HEAD_SIZE, r->head.address, r->head.length, r->data_length, 0});
    return true;
}

bool sum_data(void *context, const fbinary_record *, uint64_t, const uint8_t *data, size_t n) {
    auto *segments = static_cast<std::vector<image_segment> *>(context);
    segments->back().crc = crc32_update(segments->back().crc, data, n);
    return true;
}

bool seek(FILE *stream, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

fbinary_fault image_load(image *im, FILE *log, fbinary_problem *problem, std::string *failure) {
    im->segments.clear();
    const fbinary_calls calls{keep_head, sum_data};
    const fbinary_fault fault = segment_log_walk(im->stream, log, &calls, &im->segments, problem, failure);
    if (fault == FBINARY_FAULT_NONE) im->pieces = image_visible(im->segments);
    // UINT64_MAX stands for an unknown position and makes the next image_read seek.
    im->position = UINT64_MAX;  // wherever the walk left it
    return fault;
}

bool image_read(image *im, uint64_t offset, uint8_t *data, size_t n) {
    if (im->position != offset && !seek(im->stream, offset)) {
        im->position = UINT64_MAX;
        return false;
    }
    const size_t got = std::fread(data, 1, n, im->stream);
    // After a short read the position is forgotten, so a later call can't continue from a wrong
    // place.
    im->position = got == n ? offset + n : UINT64_MAX;
    return got == n;
}
