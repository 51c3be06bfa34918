#include "fbinary_reader.h"

#include <algorithm>
#include <cinttypes>

namespace {

constexpr uint64_t ADDRESS_SPACE = uint64_t{1} << 32;

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool fail(fbinary_problem *problem, fbinary_fault fault, const fbinary_head &head, uint64_t got) {
    *problem = {fault, head, got};
    return false;
}

}  // namespace

bool fbinary_walk(FILE *stream, fbinary_visitor &visitor, fbinary_problem *problem) {
    uint8_t buffer[FBINARY_CHUNK];
    fbinary_head head{};
    for (;; ++head.number) {
        const size_t got = std::fread(buffer, 1, FBINARY_HEAD_BYTES, stream);
        if (std::ferror(stream)) return fail(problem, FBINARY_FAULT_READ, head, got);
        if (got == 0) break;
        if (got < FBINARY_HEAD_BYTES) return fail(problem, FBINARY_FAULT_SHORT_HEAD, head, got);
        head.header = le32(buffer);
        head.address = le32(buffer + 4);
        head.length = le32(buffer + 8);
        if (head.header != 1) return fail(problem, FBINARY_FAULT_HEADER_WORD, head, got);
        if (head.length & 1) return fail(problem, FBINARY_FAULT_ODD_LENGTH, head, got);
        if (!visitor.head(head)) return fail(problem, FBINARY_FAULT_NONE, head, 0);

        // The last byte of a record may be a pad byte; only a pad may lie
        // just past the top of the address space, and a pad is always 0xFF.
        const uint64_t room = ADDRESS_SPACE - head.address;
        uint64_t at = 0;
        while (at < head.length) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(FBINARY_CHUNK, head.length - at));
            const size_t n = std::fread(buffer, 1, want, stream);
            if (std::ferror(stream)) return fail(problem, FBINARY_FAULT_READ, head, at + n);
            if (n < want) return fail(problem, FBINARY_FAULT_PAST_END, head, at + n);
            size_t inside = n;
            if (at + n > room) {
                const bool lone_pad = head.length - room == 1 && buffer[n - 1] == 0xFF;
                if (!lone_pad) return fail(problem, FBINARY_FAULT_PAST_TOP, head, at + n);
                inside = n - 1;
            }
            if (inside > 0 && !visitor.data(head, at, buffer, inside)) return fail(problem, FBINARY_FAULT_NONE, head, at);
            at += n;
        }
        if (!visitor.end(head)) return fail(problem, FBINARY_FAULT_NONE, head, at);
        head.offset += FBINARY_HEAD_BYTES + head.length;
    }
    *problem = {FBINARY_FAULT_NONE, head, 0};
    return true;
}

std::string fbinary_describe(const fbinary_problem &p) {
    char text[256];
    const auto number = static_cast<uintmax_t>(p.head.number);
    const auto offset = static_cast<uintmax_t>(p.head.offset);
    const uintmax_t data_offset = offset + FBINARY_HEAD_BYTES;
    switch (p.fault) {
    case FBINARY_FAULT_NONE:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: stopped", number, offset);
        break;
    case FBINARY_FAULT_SHORT_HEAD:
        std::snprintf(text, sizeof text,
                      "segment %ju at offset 0x%jx: the head is cut short (%ju of 12 bytes before the end of the file)",
                      number, offset, static_cast<uintmax_t>(p.got));
        break;
    case FBINARY_FAULT_HEADER_WORD:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: header word 0x%" PRIx32 ", not 1", number,
                      offset, p.head.header);
        break;
    case FBINARY_FAULT_ODD_LENGTH:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: odd length 0x%" PRIx32, number, offset,
                      p.head.length);
        break;
    case FBINARY_FAULT_PAST_END:
        std::snprintf(text, sizeof text,
                      "segment %ju at offset 0x%jx: length 0x%" PRIx32
                      " runs past the end of the file (0x%jx bytes of data from offset 0x%jx)",
                      number, offset, p.head.length, static_cast<uintmax_t>(p.got), data_offset);
        break;
    case FBINARY_FAULT_PAST_TOP:
        std::snprintf(text, sizeof text,
                      "segment %ju at offset 0x%jx: address 0x%" PRIx32 " with length 0x%" PRIx32
                      " runs past address 0xffffffff",
                      number, offset, p.head.address, p.head.length);
        break;
    case FBINARY_FAULT_READ:
        std::snprintf(text, sizeof text, "segment %ju at offset 0x%jx: read error", number, offset);
        break;
    }
    return text;
}
