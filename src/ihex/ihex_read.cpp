// The conversion loop with the results of ihex_read_plain, built for large
// files: the input is read in blocks, and a data record with good digits is
// decoded straight into the segment's buffer. Every other line takes the
// plain steps, with ihex_decode_line, so that its messages and codes are
// those of the plain form by construction.
#include "ihex/ihex_read.h"

#include <cstdlib>
#include <cstring>

#include "ihex/ihex_decode_fast.h"
#include "ihex/line_reader.h"
#include "ihex/segment_hand_over.h"
#include "kilobytes.h"
#include "result_codes.h"

namespace {

struct assembly {
    segment_sink sink;
    void *context;
    ihex_state ihex;
    segment seg;
    int32_t total;
    uint32_t expected;
    uint8_t bytes[256];
};

enum class step { go_on, stop, fail };

// A data record with good digits: nothing is printed unless it ends a run.
// Returns false, having changed nothing, when the record is not such a one.
bool take_good_data(assembly *a, const line_piece &piece, step *outcome, int32_t *result) {
    ihex_data_head head;
    if (piece.length < 11 || !ihex_data_head_fast(piece.text, &head) || piece.length < 11 + 2 * head.count)
        return false;
    segment &seg = a->seg;
    // The address as ihex_decode_line builds it (ihex_decode.cpp).
    const uint32_t base = (a->ihex.address - a->ihex.delta) & 0xFFFF0000u;
    const uint32_t address = (base | head.offset) + a->ihex.delta;
    const uint32_t jump = address - a->expected;
    // In place when the record continues the segment and needs no growth;
    // otherwise through bytes, as the plain form does.
    const bool in_place = (jump == 0 || seg.length == 0) &&
                          static_cast<uint32_t>(seg.capacity - seg.length) >= head.count;
    uint8_t *out = in_place ? seg.data + seg.length : a->bytes;
    if (!ihex_data_body_fast(piece.text, &head, out)) return false;

    ++a->ihex.line;
    a->ihex.address = address;
    a->ihex.length = static_cast<int32_t>(head.count);
    a->ihex.type = 0;
    *outcome = step::go_on;
    if (jump != 0 && seg.length > 0) {
        *result = segment_hand_over(&seg, &a->ihex, jump, a->sink, a->context);
        if (*result < 0) {
            *outcome = step::fail;
            return true;
        }
        segment_init(&seg);
    }
    *result = segment_check_room(&seg, &a->ihex, a->total);
    if (*result < 0) {
        std::free(seg.data);
        *outcome = step::fail;
        return true;
    }
    if (!in_place) {
        segment_append(&seg, &a->ihex, a->bytes);
    } else if (head.count > 0) {
        if (seg.length == 0) seg.address = address;
        seg.length += a->ihex.length;
    }
    a->ihex.address += head.count;
    a->total += a->ihex.length;
    a->expected = a->ihex.address;
    return true;
}

// One line as ihex_read_plain takes it.
step take_line(assembly *a, const line_piece &piece, int32_t *result) {
    const auto *nul = static_cast<const char *>(std::memchr(piece.text, '\0', piece.length));
    const size_t n = nul != nullptr ? static_cast<size_t>(nul - piece.text) : piece.length;
    if (n == 0) return step::stop;
    char line[LINE_PIECE_MAX + 1];
    std::memcpy(line, piece.text, n);
    line[n] = '\0';
    if (line[n - 1] == '\n' || line[n - 1] == '\r') line[n - 1] = '\0';
    ihex_state &ihex = a->ihex;
    segment &seg = a->seg;
    ++ihex.line;

    *result = ihex_decode_line(line, a->bytes, &ihex);
    if (*result < 0) {
        std::fprintf(stderr, "ERROR at line %d: code = %d\n", ihex.line, *result);
        std::free(seg.data);
        return step::fail;
    }
    const uint32_t jump = ihex.address - a->expected;
    if (jump != 0 && seg.length > 0) {
        *result = segment_hand_over(&seg, &ihex, jump, a->sink, a->context);
        if (*result < 0) return step::fail;
        segment_init(&seg);
    }
    if (ihex.type == 0x01) {
        std::printf("EOF (type == 1) @ line %5d\n", ihex.line);
        return step::stop;
    }
    if (ihex.type == 0x00) {
        *result = segment_check_room(&seg, &ihex, a->total);
        if (*result < 0) {
            std::free(seg.data);
            return step::fail;
        }
        segment_append(&seg, &ihex, a->bytes);
        ihex.address += static_cast<uint32_t>(ihex.length);
        a->total += ihex.length;
    }
    a->expected = ihex.address;
    return step::go_on;
}

}  // namespace

int32_t ihex_read(FILE *stream, segment_sink sink, void *context) {
    assembly a{};
    a.sink = sink;
    a.context = context;
    segment_init(&a.seg);
    line_reader reader;
    line_reader_open(&reader, stream);

    line_piece piece;
    step outcome = step::go_on;
    int32_t result = 0;
    while (outcome == step::go_on && line_reader_next(&reader, &piece)) {
        if (!take_good_data(&a, piece, &outcome, &result)) outcome = take_line(&a, piece, &result);
    }
    const bool failed = line_reader_failed(&reader);
    line_reader_close(&reader);
    if (outcome == step::fail) return result;

    if (failed) {
        std::fprintf(stderr, "ERROR at line %d: the input cannot be read\n", a.ihex.line + 1);
        std::free(a.seg.data);
        return IHEX_ERROR_READ;
    }
    if (a.seg.length > 0) {
        result = segment_hand_over(&a.seg, &a.ihex, 0, sink, context);
        if (result < 0) return result;
    } else {
        std::free(a.seg.data);
    }
    std::printf("Read %d lines, %d bytes (%d kB)\n", a.ihex.line, a.total, kilobytes(a.total));
    return a.total;
}
