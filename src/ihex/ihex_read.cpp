// The conversion loop with the results of ihex_read_plain, built for large
// files: the input is read in blocks, and a data record with good digits is
// decoded straight into the segment's buffer. Every other line takes the
// plain steps, with ihex_decode_line, so that its messages and codes are
// those of the plain form by construction.
#include "ihex/ihex_read.h"

#include <cstdint>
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

// A data record whose head has been read and whose 11 + 2 * count characters
// are in text: taken when its digits are good and it sums right, with nothing
// printed unless it ends a run. Returns false, having changed nothing,
// otherwise.
bool take_good_data(assembly *a, const char *text, const ihex_data_head &head, step *outcome,
                    int32_t *result) {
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
    if (!ihex_data_body_fast(text, &head, out)) return false;

    ++a->ihex.line;
    a->ihex.address = address;
    a->ihex.length = static_cast<int32_t>(head.count);
    a->ihex.type = 0;
    *outcome = step::go_on;
    if (jump != 0 && seg.length > 0) {
        *result = segment_hand_over_keep(&seg, &a->ihex, jump, a->sink, a->context);
        if (*result < 0) {
            *outcome = step::fail;
            return true;
        }
    }
    // segment_check_room only where it could object, to keep the call off the common path.
    const uint64_t start = seg.length > 0 ? seg.address : address;
    if (start + static_cast<uint64_t>(seg.length) + head.count > 0xFFFFFFFFu ||
        a->total > INT32_MAX - a->ihex.length) {
        *result = segment_check_room(&seg, &a->ihex, a->total);
        if (*result < 0) {
            std::free(seg.data);
            *outcome = step::fail;
            return true;
        }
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

// The common piece, straight from the reader's block: a data record head
// whose record is followed by a line feed, or a carriage return and a line
// feed. Since the record's characters are all digits, that line feed is the
// first in the piece. Returns the piece's length, or 0 for any other text.
size_t common_piece(const char *text, size_t unread, ihex_data_head *head) {
    if (unread < 11 || !ihex_data_head_fast(text, head)) return 0;
    const size_t end = 11 + 2 * size_t{head->count};
    if (end < unread && text[end] == '\n') return end + 1;
    if (end + 1 < unread && text[end] == '\r' && text[end + 1] == '\n') return end + 2;
    return 0;
}

// The records that continue the segment in place, one after the other, as
// most of a large image does: good data records that begin where the data
// stopped and fit the buffer, with room below the top of the address space
// and the total. The state stays in locals meanwhile, since each byte stored
// could otherwise alias it. Stops, having taken nothing of it, at the first
// piece that is anything else, and where the reader's block needs refilling.
void take_continuing_run(assembly *a, line_reader *reader) {
    segment &seg = a->seg;
    if (seg.length == 0 || a->ihex.type != 0) return;
    const char *const block = reader->buffer;
    const size_t end = reader->end;
    const size_t refill_below = reader->drained ? 0 : LINE_PIECE_MAX;
    const uint32_t delta = a->ihex.delta;
    const uint64_t start = seg.address;
    uint8_t *const data = seg.data;
    const auto capacity = static_cast<uint32_t>(seg.capacity);
    size_t begin = reader->begin;
    uint32_t address = a->ihex.address;
    auto length = static_cast<uint32_t>(seg.length);
    int32_t total = a->total;
    int32_t line = a->ihex.line;
    uint32_t count = 0;
    while (end - begin >= refill_below) {
        ihex_data_head head;
        const size_t piece = common_piece(block + begin, end - begin, &head);
        if (piece == 0) break;
        if ((((address - delta) & 0xFFFF0000u) | head.offset) + delta != address) break;
        if (capacity - length < head.count || start + length + head.count > 0xFFFFFFFFu ||
            total > INT32_MAX - static_cast<int32_t>(head.count))
            break;
        if (!ihex_data_body_fast(block + begin, &head, data + length)) break;
        begin += piece;
        ++line;
        count = head.count;
        length += count;
        address += count;
        total += static_cast<int32_t>(count);
    }
    if (begin == reader->begin) return;
    reader->begin = begin;
    seg.length = static_cast<int32_t>(length);
    a->ihex.line = line;
    a->ihex.address = address;
    a->ihex.length = static_cast<int32_t>(count);
    a->total = total;
    a->expected = address;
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
        *result = segment_hand_over_keep(&seg, &ihex, jump, a->sink, a->context);
        if (*result < 0) return step::fail;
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

    step outcome = step::go_on;
    int32_t result = 0;
    while (outcome == step::go_on) {
        ihex_data_head head;
        if (reader.read_ahead) {
            take_continuing_run(&a, &reader);
            size_t unread;
            const char *text = line_reader_peek(&reader, &unread);
            const size_t length = common_piece(text, unread, &head);
            if (length > 0 && take_good_data(&a, text, head, &outcome, &result)) {
                line_reader_skip(&reader, length);
                continue;
            }
        }
        line_piece piece;
        if (!line_reader_next(&reader, &piece)) break;
        const bool good = piece.length >= 11 && ihex_data_head_fast(piece.text, &head) &&
                          piece.length >= 11 + 2 * size_t{head.count} &&
                          take_good_data(&a, piece.text, head, &outcome, &result);
        if (!good) outcome = take_line(&a, piece, &result);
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
