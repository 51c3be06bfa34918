// The conversion loop. Any line can take the plain step: ihex_decode_line,
// then the assembler's rules. Two shortcuts take the data records of nearly
// all of a large file without a call per digit: runs of records continuing
// the segment in place, and single good data records anywhere. Each leaves
// text it is not sure of to the plain step and commits data as it does, so
// the plain form is this loop with the shortcuts off.
#include "ihex/assemble/ihex_read.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/conversion_end.h"
#include "ihex/assemble/line_reader.h"
#include "ihex/decode/ihex_decode_fast.h"
#include "platform/platform.h"
#include "result_codes.h"

namespace {

struct assembly {
    segment_sink sink;
    void *context;
    const ihex_report *report;
    ihex_state ihex;
    segment seg;
    int32_t total;
    uint64_t expected;    // where the next record must begin to continue the run
    int32_t result;       // the code of a failure
    int32_t eof_line;     // the line of the end-of-file record, once read
    bool eof_line_ended;  // that record's piece ends its line
    uint8_t bytes[256];
};

enum class step { go_on, stop, fail };

step fail(assembly *a, int32_t code) {
    a->result = code;
    return step::fail;
}

// A fault of the input at line: reported, and the loop's result.
step refuse_at(assembly *a, int64_t line, int32_t code) {
    a->report->error(a->report->context, line, code);
    return fail(a, code);
}

// The allocation failure that the assembler must handle: the conversion ends.
[[noreturn]] void out_of_memory(const assembly *a) {
    a->report->error(a->report->context, a->ihex.line, IHEX_FATAL_MEMORY);
    conversion_end_failed();
}

// How many more data bytes can join a segment of length bytes at address,
// total bytes read so far: up to the address top, the segment and total limits.
uint64_t data_room(uint64_t address, int32_t length, int32_t total) {
    const uint64_t below_top = address < ADDRESS_TOP ? ADDRESS_TOP - address : 0;
    return std::min({below_top, uint64_t(SEGMENT_MAX_CAPACITY - length), uint64_t(INT32_MAX - total)});
}

// Refuses the data record in ihex for the limit it passes, in data_room's
// order; the segment limit ends the process as lack of memory does.
step refuse_limit(assembly *a) {
    const ihex_state &ihex = a->ihex;
    const auto count = static_cast<uint64_t>(ihex.length);
    if (ihex.address + count > ADDRESS_TOP) return refuse_at(a, ihex.line, IHEX_ERROR_WRAP);
    if (a->total + count > INT32_MAX) return refuse_at(a, ihex.line, IHEX_ERROR_TOTAL);
    a->report->error(a->report->context, ihex.line, IHEX_FATAL_SEGMENT_SIZE);
    out_of_memory(a);
}

// As ihex_decode_line leaves the state after a data record, lines lines on.
void enter_data_record(ihex_state *ihex, int32_t lines, uint64_t address, uint32_t count) {
    ihex->line += lines;
    ihex->address = address;
    ihex->length = static_cast<int32_t>(count);
    ihex->type = 0x00;
}

// Data records have joined the segment, bytes in all, the last one in ihex.
void commit_data(assembly *a, int32_t bytes) {
    a->ihex.address += static_cast<uint64_t>(a->ihex.length);
    a->total += bytes;
    a->expected = a->ihex.address;
}

// The rules for a decoded record, its data at bytes (perhaps in place at the
// segment's end): a change of address ends the segment, the end-of-file record
// ends reading, data joins the segment while it fits.
step take_record(assembly *a, const uint8_t *bytes) {
    ihex_state &ihex = a->ihex;
    segment &seg = a->seg;
    if (ihex.address != a->expected && seg.length > 0) {
        const auto jump = static_cast<uint32_t>(ihex.address - a->expected);
        a->report->segment_done(a->report->context, &ihex, &seg, jump);
        const int32_t result = segment_hand_over(&seg, a->sink, a->context);
        if (result < 0) return fail(a, result);
    }
    if (ihex.type == 0x01) {
        a->report->end_of_file(a->report->context, ihex.line);
        a->eof_line = ihex.line;
        return step::stop;
    }
    if (ihex.type == 0x00) {
        if (static_cast<uint64_t>(ihex.length) > data_room(ihex.address, seg.length, a->total)) return refuse_limit(a);
        if (!segment_append(&seg, &ihex, bytes)) out_of_memory(a);
        commit_data(a, ihex.length);
        return step::go_on;
    }
    a->expected = ihex.address;
    return step::go_on;
}

// A line that begins with NUL ends the text, so that NUL padding after the
// records is accepted. Anything else after it would be lost without a word,
// so it is an error; reading goes on only until it is found.
step end_at_nul(assembly *a, line_reader *reader, line_piece piece) {
    size_t from = 1;
    do {
        for (size_t i = from; i < piece.length; ++i) {
            const char c = piece.text[i];
            if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                // The line after the last counted may be one past INT32_MAX.
                return refuse_at(a, int64_t{a->ihex.line} + 1, IHEX_ERROR_NUL);
            }
        }
        from = 0;
    } while (line_reader_next(reader, &piece));
    return step::stop;
}

// The plain step, for any piece: its line is the text before the first NUL,
// less one trailing line feed or carriage return.
step take_line(assembly *a, line_reader *reader, const line_piece &piece) {
    const size_t n = strnlen(piece.text, piece.length);
    if (n == 0) return end_at_nul(a, reader, piece);
    if (a->ihex.line == INT32_MAX) return refuse_at(a, a->ihex.line, IHEX_ERROR_LINES);
    ++a->ihex.line;
    char line[LINE_PIECE_MAX + 1];
    std::memcpy(line, piece.text, n);
    line[n] = '\0';
    if (line[n - 1] == '\n' || line[n - 1] == '\r') line[n - 1] = '\0';

    const int32_t result = ihex_decode_line(line, a->bytes, &a->ihex);
    a->eof_line_ended = piece.text[piece.length - 1] == '\n';
    if (ihex_address_record_decoded(result, &a->ihex)) a->report->address_record(a->report->context, &a->ihex);
    if (result < 0) return refuse_at(a, a->ihex.line, result);
    // The text after the checksum is ignored, save for a start code, which
    // begins a record that would be lost without a word: lines ending in CR
    // alone, or records joined on one line. The whole piece is searched, past a
    // NUL too, as the text after a NUL is dropped as well.
    const size_t checksum_end = 11 + 2 * static_cast<size_t>(result);
    if (std::memchr(piece.text + checksum_end, ':', piece.length - checksum_end) != nullptr) {
        if (std::strstr(line + checksum_end, "\r:") != nullptr) return refuse_at(a, a->ihex.line, IHEX_ERROR_CR_ONLY);
        return refuse_at(a, a->ihex.line, IHEX_ERROR_JOINED);
    }
    return take_record(a, a->bytes);
}

// A data record head whose record is followed by a line feed, or carriage
// returns and a line feed, within the text and one piece. The record being all
// digits, that line feed is the piece's first. Returns the piece's length, or
// 0 for any other text.
inline size_t common_piece(const char *text, size_t length, ihex_data_head *head) {
    if (length < 11 || !ihex_data_head_fast(text, head)) return 0;
    size_t end = 11 + 2 * size_t{head->count};
    if (end < length && text[end] == '\n') return end + 1;
    if (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n') return end + 2;
    length = std::min(length, LINE_PIECE_MAX);
    while (end < length && text[end] == '\r') ++end;
    return end < length && text[end] == '\n' ? end + 1 : 0;
}

// What is known of the next unread piece, so that it is read once: nothing
// (length 0), NOT_COMMON, or a common piece and its head.
constexpr size_t NOT_COMMON = SIZE_MAX;
struct parsed_piece {
    size_t length;
    ihex_data_head head;
};

// The records that continue the segment in place, as most of a large image
// does. The run looks at no more unread text than can hold data that fits the
// buffer and every limit, nor more lines than the count allows (a data byte
// takes two characters, a line at least twelve), so no record needs a check
// of its own. The state stays in locals meanwhile, as each byte stored could
// otherwise alias it. Stops at the first piece of any other kind.
parsed_piece take_run(assembly *a, line_reader *reader) {
    segment &seg = a->seg;
    if (seg.length == 0) return {};
    const line_piece view = line_reader_view(reader);
    const uint64_t room =
        std::min(data_room(a->ihex.address, seg.length, a->total), uint64_t(seg.capacity - seg.length));
    const auto limit =
        static_cast<size_t>(std::min({uint64_t{view.length}, 2 * room, uint64_t(INT32_MAX - a->ihex.line)}));
    const uint32_t delta = a->ihex.delta;
    const uint64_t start = a->ihex.address;
    uint8_t *out = seg.data + seg.length;
    uint64_t address = start;
    size_t at = 0;
    int32_t lines = 0;
    uint32_t count = 0;
    parsed_piece next{};
    for (;;) {
        ihex_data_head head;
        const size_t piece = common_piece(view.text + at, limit - at, &head);
        if (piece == 0) {
            // A whole piece was looked at, or all there is.
            if (limit - at >= LINE_PIECE_MAX || (reader->drained && limit == view.length)) next.length = NOT_COMMON;
            break;
        }
        // ihex_record_address(address, delta, offset) == address, cheaper.
        if (static_cast<uint16_t>(address - delta) != head.offset) {
            next = {piece, head};
            break;
        }
        if (!ihex_data_body_fast(view.text + at, &head, out)) {
            next.length = NOT_COMMON;  // a bad digit or checksum, for the plain step
            break;
        }
        at += piece;
        ++lines;
        count = head.count;
        out += count;
        address += count;
    }
    if (lines == 0) return next;
    line_reader_take(reader, at);
    const auto bytes = static_cast<int32_t>(address - start);
    seg.length += bytes;
    enter_data_record(&a->ihex, lines, address - count, count);
    commit_data(a, bytes);
    return next;
}

// The shortcuts, as far as they go: runs, and between them a good data record,
// decoded in place when it continues or starts the segment without growth,
// otherwise into bytes.
step take_records(assembly *a, line_reader *reader) {
    segment &seg = a->seg;
    step outcome = step::go_on;
    while (outcome == step::go_on && a->ihex.line < INT32_MAX) {
        parsed_piece next = take_run(a, reader);
        const line_piece view = line_reader_view(reader);
        if (next.length == 0) next.length = common_piece(view.text, view.length, &next.head);
        if (next.length == 0 || next.length == NOT_COMMON) break;
        const uint64_t address = ihex_record_address(a->ihex.address, a->ihex.delta, next.head.offset);
        const bool in_place = (address == a->expected || seg.length == 0) &&
                              static_cast<uint32_t>(seg.capacity - seg.length) >= next.head.count;
        uint8_t *out = in_place ? seg.data + seg.length : a->bytes;
        if (!ihex_data_body_fast(view.text, &next.head, out)) break;
        line_reader_take(reader, next.length);
        enter_data_record(&a->ihex, 1, address, next.head.count);
        outcome = take_record(a, out);
    }
    return outcome;
}

bool ignored_after_the_records(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
}

// Whether anything but NULs, blanks, tabs, line ends and 0x1A bytes follows
// the line of the end-of-file record. Reads on until the first such character
// or the end of the input, never converting it.
bool text_after(line_reader *reader, bool line_ended) {
    line_piece piece;
    while (!line_ended) {
        if (!line_reader_next(reader, &piece)) return false;
        line_ended = piece.text[piece.length - 1] == '\n';
    }
    while (line_reader_next(reader, &piece)) {
        if (!std::all_of(piece.text, piece.text + piece.length, ignored_after_the_records)) return true;
    }
    return false;
}

template <bool shortcuts>
int32_t assemble(FILE *stream, segment_sink sink, void *context, ihex_ending *ending, const ihex_report *report) {
    assembly a{};
    a.sink = sink;
    a.context = context;
    a.report = report;
    if (!segment_init(&a.seg)) out_of_memory(&a);
    line_reader reader;
    line_reader_open(&reader, stream, shortcuts);

    step outcome = step::go_on;
    while (outcome == step::go_on) {
        if constexpr (shortcuts) {
            outcome = take_records(&a, &reader);
            if (outcome != step::go_on) break;
        }
        line_piece piece;
        if (!line_reader_next(&reader, &piece)) break;
        outcome = take_line(&a, &reader, piece);
    }
    if (outcome != step::fail && line_reader_failed(&reader))
        outcome = refuse_at(&a, int64_t{a.ihex.line} + 1, IHEX_ERROR_READ);
    // The Windows runtime ends a text at a 0x1A byte, which would drop the
    // records after it without a word.
    if (outcome == step::go_on && platform_text_follows_eof_char(stream))
        outcome = refuse_at(&a, int64_t{a.ihex.line} + 1, IHEX_ERROR_EOF_CHAR);
    const bool more =
        outcome != step::fail && a.eof_line > 0 && std::ftell(stream) >= 0 && text_after(&reader, a.eof_line_ended);
    if (ending != nullptr) *ending = {a.eof_line, more};
    line_reader_close(&reader);
    if (outcome != step::fail && a.seg.length > 0) {
        report->segment_done(report->context, &a.ihex, &a.seg, 0);
        const int32_t result = segment_hand_over(&a.seg, sink, context);
        if (result < 0) outcome = fail(&a, result);
    }
    std::free(a.seg.data);
    if (outcome == step::fail) return a.result;
    report->summary(report->context, a.ihex.line, a.total);
    return a.total;
}

}  // namespace

int32_t ihex_read(FILE *stream, segment_sink sink, void *context, ihex_ending *ending, const ihex_report *report) {
    return assemble<true>(stream, sink, context, ending, report);
}

int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context, ihex_ending *ending,
                        const ihex_report *report) {
    return assemble<false>(stream, sink, context, ending, report);
}
