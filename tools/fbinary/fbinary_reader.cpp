#include "fbinary_reader.h"

#include <algorithm>
#include <cinttypes>

#include "vantorel_tools_support.h"

namespace {

constexpr uint64_t ADDRESS_SPACE = uint64_t{1} << 32;
constexpr size_t HEAD_SIZE = FBINARY_HEAD_SIZE;

fbinary_fault fail(fbinary_problem *problem, fbinary_fault fault, const fbinary_record &record, uint64_t got) {
    *problem = {fault, record, got};
    return fault;
}

// Checks a head before any of its data is read.
fbinary_fault check_head(const fbinary_head &head) {
    if (head.header != FBINARY_HEADER_WORD) return FBINARY_FAULT_HEADER_WORD;
    if (head.length & 1) return FBINARY_FAULT_ODD_LENGTH;
    if (head.length == 0) return FBINARY_FAULT_EMPTY;
    // Only a pad may lie just past the top of the address space; whether the
    // last byte is one shows when it is read.
    const uint64_t room = ADDRESS_SPACE - head.address;
    if (head.length > room + 1) return FBINARY_FAULT_PAST_TOP;
    return FBINARY_FAULT_NONE;
}

}  // namespace

fbinary_fault fbinary_walk(FILE *stream, const fbinary_calls *calls, void *context, fbinary_problem *problem) {
    uint8_t buffer[FBINARY_CHUNK];
    fbinary_record record{};
    const fbinary_head &head = record.head;
    for (;; ++record.number) {
        const size_t got = std::fread(buffer, 1, HEAD_SIZE, stream);
        if (std::ferror(stream)) return fail(problem, FBINARY_FAULT_READ, record, got);
        if (got == 0) break;
        if (got < HEAD_SIZE) return fail(problem, FBINARY_FAULT_SHORT_HEAD, record, got);
        record.head = fbinary_unpack_head(buffer);
        const uint64_t room = ADDRESS_SPACE - head.address;
        record.data_length = static_cast<uint32_t>(std::min<uint64_t>(head.length, room));
        if (const fbinary_fault fault = check_head(head)) return fail(problem, fault, record, got);
        if (calls->head != nullptr && !calls->head(context, &record))
            return fail(problem, FBINARY_FAULT_STOPPED, record, 0);

        uint64_t at = 0;
        while (at < head.length) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(FBINARY_CHUNK, head.length - at));
            const size_t n = std::fread(buffer, 1, want, stream);
            if (std::ferror(stream)) return fail(problem, FBINARY_FAULT_READ, record, at + n);
            if (n < want) return fail(problem, FBINARY_FAULT_PAST_END, record, at + n);
            size_t inside = n;
            if (at + n > room) {
                if (buffer[n - 1] != FBINARY_PAD_BYTE) return fail(problem, FBINARY_FAULT_PAST_TOP, record, at + n);
                inside = n - 1;
            }
            if (inside > 0 && calls->data != nullptr && !calls->data(context, &record, at, buffer, inside))
                return fail(problem, FBINARY_FAULT_STOPPED, record, at);
            at += n;
        }
        record.offset += HEAD_SIZE + head.length;
    }
    return fail(problem, FBINARY_FAULT_NONE, record, 0);
}

std::string fbinary_describe(const fbinary_problem &p) {
    char text[256];
    const auto number = static_cast<uintmax_t>(p.record.number);
    const auto offset = static_cast<uintmax_t>(p.record.offset);
    const fbinary_head &head = p.record.head;
    const uintmax_t data_offset = offset + HEAD_SIZE;
    switch (p.fault) {
    case FBINARY_FAULT_NONE:
    case FBINARY_FAULT_STOPPED:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: stopped", number, offset);
        break;
    case FBINARY_FAULT_SHORT_HEAD:
        std::snprintf(text, sizeof text,
                      "segment %ju at offset 0x%jx: the head is cut short (%ju of 12 bytes before the end of the file)",
                      number, offset, static_cast<uintmax_t>(p.got));
        break;
    case FBINARY_FAULT_HEADER_WORD:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: header word 0x%" PRIx32 ", not 1", number,
                      offset, head.header);
        break;
    case FBINARY_FAULT_ODD_LENGTH:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: odd length 0x%" PRIx32, number, offset,
                      head.length);
        break;
    case FBINARY_FAULT_EMPTY:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: length 0, a segment without data", number,
                      offset);
        break;
    case FBINARY_FAULT_PAST_TOP:
        std::snprintf(text, sizeof text,
                      "segment %ju at offset 0x%jx: address 0x%" PRIx32 " with length 0x%" PRIx32
                      " runs past address 0xffffffff",
                      number, offset, head.address, head.length);
        break;
    case FBINARY_FAULT_PAST_END:
        std::snprintf(text, sizeof text,
                      "segment %ju at offset 0x%jx: length 0x%" PRIx32
                      " runs past the end of the file (0x%jx bytes of data from offset 0x%jx)",
                      number, offset, head.length, static_cast<uintmax_t>(p.got), data_offset);
        break;
    case FBINARY_FAULT_READ:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: read error", number, offset);
        break;
    }
    return text;
}
