#include "image.h"

#include <algorithm>
#include <new>
#include <utility>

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

// In memory each segment's data follows the last one's.
bool keep_head_in_memory(void *context, const fbinary_record *r) {
    auto *im = static_cast<image *>(context);
    im->segments.push_back({im->memory.size(), r->head.address, r->head.length, r->data_length, 0});
    return true;
}

bool keep_data(void *context, const fbinary_record *, uint64_t, const uint8_t *data, size_t n) {
    auto *im = static_cast<image *>(context);
    im->segments.back().crc = crc32_update(im->segments.back().crc, data, n);
    im->memory.insert(im->memory.end(), data, data + n);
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
    im->position = UINT64_MAX;  // wherever the walk left it
    return fault;
}

fbinary_fault image_load_once(image *im, FILE *stream, FILE *log, fbinary_problem *problem, std::string *failure) {
    im->segments.clear();
    im->memory.clear();
    im->stream = nullptr;
    const fbinary_calls calls{keep_head_in_memory, keep_data};
    fbinary_fault fault;
    try {
        fault = segment_log_walk(stream, log, &calls, im, problem, failure);
    } catch (const std::bad_alloc &) {
        *failure = "out of memory";
        return FBINARY_FAULT_STOPPED;
    }
    if (fault == FBINARY_FAULT_NONE) im->pieces = image_visible(im->segments);
    return fault;
}

bool image_drop_pads(image *im, const image &hex) {
    std::vector<std::pair<uint32_t, uint32_t>> real;  // address and length of each segment of hex
    real.reserve(hex.segments.size());
    for (const image_segment &s : hex.segments) real.emplace_back(s.address, s.data_length);
    std::sort(real.begin(), real.end());
    const auto defined = [&](uint64_t address) {
        const auto after = std::upper_bound(hex.pieces.begin(), hex.pieces.end(), address,
                                            [](uint64_t a, const image_piece &p) { return a < p.first; });
        return after != hex.pieces.begin() && address < std::prev(after)->end;
    };
    for (image_segment &s : im->segments) {
        // A pad past the top is no data already.
        if (s.data_length != s.length) continue;
        uint8_t last;
        if (!image_read(im, s.offset + s.length - 1, &last, 1)) return false;
        if (last != FBINARY_PAD_BYTE) continue;
        if (std::binary_search(real.begin(), real.end(), std::make_pair(s.address, s.length - 1)) ||
            !defined(uint64_t{s.address} + s.length - 1))
            --s.data_length;
    }
    im->pieces = image_visible(im->segments);
    return true;
}

bool image_read(image *im, uint64_t offset, uint8_t *data, size_t n) {
    if (im->stream == nullptr) {
        if (offset > im->memory.size() || n > im->memory.size() - offset) return false;
        std::copy_n(im->memory.data() + offset, n, data);
        return true;
    }
    if (im->position != offset && !seek(im->stream, offset)) {
        im->position = UINT64_MAX;
        return false;
    }
    const size_t got = std::fread(data, 1, n, im->stream);
    im->position = got == n ? offset + n : UINT64_MAX;
    return got == n;
}
