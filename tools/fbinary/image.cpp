/*
 * Loads the segments of a file and gives them back as address-ordered pieces, in one of two forms.
 * A file whose segments already ascend without overlap keeps only a count, and its heads are read
 * again on demand; otherwise a list of segments and the pieces made from it are held. Loading
 * comes first, since counting, the cursor and the dropping of pads choose their path by in_order.
 * Reads share one stream, whose place is tracked in position, and one block read ahead, so code
 * that moves the stream by other means must set position to UINT64_MAX.
 */
#include "image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <sys/stat.h>

#include "crc32.h"
#include "segment_log.h"
#include "vantorel_tools_support.h"

namespace {

// Adds the segment with a CRC of 0, which sum_data then carries on chunk by chunk.
bool keep_head(void *context, const fbinary_record *r) {
    auto *segments = static_cast<std::vector<image_segment> *>(context);
    segments->push_back({r->offset + FBINARY_HEAD_SIZE, r->head.address, r->head.length, r->data_length, 0});
    return true;
}

// Works on the last segment in the list, so the head call for the same record must have come
// first.
bool sum_data(void *context, const fbinary_record *, uint64_t, const uint8_t *data, size_t n) {
    auto *segments = static_cast<std::vector<image_segment> *>(context);
    segments->back().crc = crc32_update(segments->back().crc, data, n);
    return true;
}

// In memory each segment's data follows the last one's.
bool keep_head_in_memory(void *context, const fbinary_record *r) {
    // The size of memory before any of this segment's data is added is the index where that data
    // will start.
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

// Stops the walk at the first segment that starts before the end of the one
// before it.
struct order {
    // End of the previous segment, exclusive. It needs 64 bits, as data up to 0xFFFFFFFF ends at
    // 0x100000000, which would wrap to 0 in 32.
    uint64_t end;
    uint64_t count;
    bool broken;
};

bool keep_order(void *context, const fbinary_record *r) {
    auto *o = static_cast<order *>(context);
    // Touching is allowed: after 16 bytes at 0x100 a segment at 0x110 is in order, one at 0x10F is
    // not.
    o->broken = r->head.address < o->end;
    o->end = uint64_t{r->head.address} + r->data_length;
    ++o->count;
    return !o->broken;
}

// Uses the 64-bit seeks, as a plain fseek takes a long, which may have only 32 bits.
bool seek(FILE *stream, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Up to n bytes at offset, straight from the stream; the count.
size_t read_stream(image *im, uint64_t offset, uint8_t *data, size_t n) {
    // Offsets and position count from im->start, which is added only for the seek. UINT64_MAX
    // marks the place as unknown and so forces a seek at the next read.
    if (im->position != offset && !seek(im->stream, im->start + offset)) {
        im->position = UINT64_MAX;
        return 0;
    }
    const size_t got = std::fread(data, 1, n, im->stream);
    im->position = std::ferror(im->stream) ? UINT64_MAX : offset + got;
    return got;
}

bool size_of(image *im, uint64_t *size) {
#ifdef _WIN32
    const bool at_end = _fseeki64(im->stream, 0, SEEK_END) == 0;
    const __int64 end = _ftelli64(im->stream);
#else
    const bool at_end = fseeko(im->stream, 0, SEEK_END) == 0;
    const off_t end = ftello(im->stream);
#endif
    // The stream now stands at its end, or at an unknown place if the seek failed.
    im->position = UINT64_MAX;
    if (!at_end || end < 0 || static_cast<uint64_t>(end) < im->start) return false;
    *size = static_cast<uint64_t>(end) - im->start;
    return true;
}

// Whether the file is well formed by fbinary_walk's rules, and its segments
// in address order, none overlapping the one before; from the heads and the
// file's size, with a look at a last byte past the top of the address space.
bool scan_in_order(image *im) {
    uint64_t size;
    if (!size_of(im, &size)) return false;
    uint64_t end = 0;
    im->count = 0;
    for (uint64_t at = 0; at < size; ++im->count) {
        uint8_t bytes[FBINARY_HEAD_SIZE];
        // Asking for room for a whole head first also keeps the subtraction of the head size below
        // from wrapping.
        if (size - at < FBINARY_HEAD_SIZE || !image_read(im, at, bytes, sizeof bytes)) return false;
        const fbinary_head h = fbinary_unpack_head(bytes);
        const uint64_t room = ADDRESS_TOP - h.address;
        if (h.header != FBINARY_HEADER_WORD || h.length % 2 != 0 || h.length == 0 || h.length > room + 1 ||
            h.address < end || h.length > size - at - FBINARY_HEAD_SIZE)
            return false;
        at += FBINARY_HEAD_SIZE + h.length;
        uint8_t last;
        // The offset is past this record by now, so at - 1 is its last stored byte, the one that
        // must be a pad.
        if (h.length > room && (!image_read(im, at - 1, &last, 1) || last != FBINARY_PAD_BYTE)) return false;
        // The pad is left out of the end, so that it never counts as an address taken.
        end = h.address + std::min<uint64_t>(h.length, room);
    }
    return true;
}

}  // namespace

// A pipe fails the file type test. For a regular file the place where the stream stands is kept,
// which need not be 0.
bool image_rereadable(FILE *stream, uint64_t *start) {
#ifdef _WIN32
    struct _stat64 status;
    if (_fstat64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
    const __int64 at = _ftelli64(stream);
#else
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const off_t at = ftello(stream);
#endif
    if (at < 0) return false;
    *start = static_cast<uint64_t>(at);
    return true;
}

fbinary_fault image_load(image *im, FILE *log, fbinary_problem *problem, std::string *failure) {
    im->segments.clear();
    im->pieces.clear();
    im->log = log;
    im->position = UINT64_MAX;
    im->ahead.clear();
    // Without a log the heads alone tell; a file that they do not show well
    // formed is walked, so that the walk names its fault.
    if (log == nullptr) {
        im->in_order = scan_in_order(im);
        return im->in_order ? FBINARY_FAULT_NONE : image_hold(im, problem, failure);
    }
    order o{0, 0, false};
    const fbinary_calls calls{keep_order, nullptr};
    if (!seek(im->stream, im->start)) return image_hold(im, problem, failure);
    const fbinary_fault fault = segment_log_walk(im->stream, log, &calls, &o, problem, failure);
    im->in_order = fault == FBINARY_FAULT_NONE;
    im->count = o.count;
    // A stop by keep_order is no fault of the file: it is loaded again as a list, and that result
    // is returned. Other faults go to the caller as they are.
    return o.broken ? image_hold(im, problem, failure) : fault;
}

// Walks the whole file again from its start, summing each segment's data on the way. Pieces are
// made only if the walk ends without a fault.
fbinary_fault image_hold(image *im, fbinary_problem *problem, std::string *failure) {
    im->in_order = false;
    im->segments.clear();
    im->position = UINT64_MAX;
    if (!seek(im->stream, im->start)) {
        *problem = {FBINARY_FAULT_READ, {}, 0};
        return FBINARY_FAULT_READ;
    }
    const fbinary_calls calls{keep_head, sum_data};
    const fbinary_fault fault = segment_log_walk(im->stream, im->log, &calls, &im->segments, problem, failure);
    if (fault == FBINARY_FAULT_NONE) im->pieces = image_visible(im->segments);
    return fault;
}

uint64_t image_count(const image &im) {
    return im.in_order ? im.count : im.segments.size();
}

fbinary_fault image_walk(image *im, const fbinary_calls *calls, void *context, fbinary_problem *problem,
                         std::string *failure) {
    // The walk moves the stream without read_stream, so the tracked place no longer holds.
    im->position = UINT64_MAX;
    if (!seek(im->stream, im->start)) {
        *problem = {FBINARY_FAULT_READ, {}, 0};
        return FBINARY_FAULT_READ;
    }
    return segment_log_walk(im->stream, im->log, calls, context, problem, failure);
}

void image_cursor_start(image_cursor *c, image *im) {
    *c = {im, 0, 0, {}, {}, false};
}

// A held image steps through its pieces and leaves c->segment alone. One in order reads a head per
// call and makes both segment and piece from it.
bool image_cursor_next(image_cursor *c) {
    image *im = c->im;
    if (!im->in_order) {
        if (c->next == im->pieces.size()) return false;
        c->piece = im->pieces[c->next++];
        return true;
    }
    if (c->next == im->count) return false;
    uint8_t head[FBINARY_HEAD_SIZE];
    // A failed read leaves next and head as they were, so the cursor does not skip a segment.
    c->failed = !image_read(im, c->head, head, sizeof head);
    if (c->failed) return false;
    const fbinary_head h = fbinary_unpack_head(head);
    // The file was found well formed, so only a pad may lie past the top.
    const uint64_t room = ADDRESS_TOP - h.address;
    const auto data_length = static_cast<uint32_t>(std::min<uint64_t>(h.length, room));
    c->segment = {c->head + FBINARY_HEAD_SIZE, h.address, h.length, data_length, 0};
    c->piece = {h.address, uint64_t{h.address} + data_length, c->segment.offset};
    // A head at offset 0 with length 0x10 has its data at 12 and the next head at 28.
    c->head += FBINARY_HEAD_SIZE + h.length;
    ++c->next;
    return true;
}

// Takes the data during the only walk there is. With stream null, later reads go to memory, and
// segment offsets are indexes into it.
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
        // Memory that runs out during the walk is returned as a stop, with its reason in *failure;
        // *problem is not set here.
        return FBINARY_FAULT_STOPPED;
    }
    if (fault == FBINARY_FAULT_NONE) im->pieces = image_visible(im->segments);
    return fault;
}

// Needs hex loaded with its pieces made. A false return may also mean that the image could not be
// held.
bool image_drop_pads(image *im, const image &hex) {
    // Some segments may lose their last byte: the list of them is needed.
    fbinary_problem problem{};
    std::string failure;
    if (im->in_order && image_hold(im, &problem, &failure) != FBINARY_FAULT_NONE) return false;
    std::vector<std::pair<uint32_t, uint32_t>> real;  // address and length of each segment of hex
    real.reserve(hex.segments.size());
    for (const image_segment &s : hex.segments) real.emplace_back(s.address, s.data_length);
    std::sort(real.begin(), real.end());
    const auto defined = [&](uint64_t address) {
        // The pieces are sorted and disjoint, so only the last one that starts at or before the
        // address can contain it.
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
        // Take 4 stored bytes at 0x100 ending in 0xFF. The last is dropped if hex has a segment of
        // 3 bytes at 0x100, or no byte at 0x103; if hex has only one of 4 bytes there, it stays.
        if (std::binary_search(real.begin(), real.end(), std::make_pair(s.address, s.length - 1)) ||
            !defined(uint64_t{s.address} + s.length - 1))
            --s.data_length;
    }
    // A dropped byte may uncover one of an earlier segment or leave a gap, so the old pieces no
    // longer hold.
    im->pieces = image_visible(im->segments);
    return true;
}

bool image_read_stream(image *im, uint64_t offset, uint8_t *data, size_t n) {
    if (im->stream == nullptr) {
        // Comparing n with what is left, rather than offset + n with the size, cannot overflow.
        if (offset > im->memory.size() || n > im->memory.size() - offset) return false;
        std::copy_n(im->memory.data() + offset, n, data);
        return true;
    }
    // Reads of a full chunk or more go straight to the caller's buffer; smaller ones are sure to
    // fit in the block.
    if (n >= FBINARY_CHUNK) return read_stream(im, offset, data, n) == n;
    // Reads on from the block keep its tail and read on where the stream
    // stands, without a seek.
    const uint64_t end = im->ahead_at + im->ahead.size();
    size_t kept = 0;
    // With a block of 4096 bytes from 0, a head at 4090 keeps the last 6 bytes, moves them to the
    // front and reads 4090 more from where the stream stands. The block then starts at 4090.
    if (offset >= im->ahead_at && offset <= end && end == im->position) {
        kept = static_cast<size_t>(end - offset);
        std::memmove(im->ahead.data(), im->ahead.data() + (offset - im->ahead_at), kept);
    }
    im->ahead.resize(FBINARY_CHUNK);
    // The block is cut to the bytes really read, so near the end of the file it is shorter and
    // image_read cannot serve stale bytes from it.
    im->ahead.resize(kept + read_stream(im, offset + kept, im->ahead.data() + kept, FBINARY_CHUNK - kept));
    im->ahead_at = offset;
    if (n > im->ahead.size()) return false;
    std::copy_n(im->ahead.data(), n, data);
    return true;
}
