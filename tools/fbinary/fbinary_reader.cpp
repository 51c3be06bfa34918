/*
 * Reads a stream of records from front to back and hands each checked head, then its data in
 * chunks, to the caller's functions. The first fault ends the walk and is kept with the record it
 * concerns, from which the one-line message can be made later. Heads are checked before their data
 * is read, but a byte past the top of the address space can be judged only once it arrives.
 */
#include "fbinary_reader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "fbinary_texts.h"
#include "vantorel_tools_support.h"

namespace {

constexpr size_t HEAD_SIZE = FBINARY_HEAD_SIZE;

// Every return of fbinary_walk goes through here, the good end too, so *problem is written
// whatever the outcome.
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
    const uint64_t room = ADDRESS_TOP - head.address;
    // Address 0xFFFFFFFF leaves room for 1 byte: length 2 passes, as one data byte and a possible
    // pad, while length 4 is refused.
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
        // A read error also gives a short count, so it is tested first; otherwise it would pass
        // for the end of the file.
        if (std::ferror(stream)) return fail(problem, FBINARY_FAULT_READ, record, got);
        if (got == 0) break;
        // Number and offset are already this record's, but record.head still holds the previous
        // head, or zeros for the first record.
        if (got < HEAD_SIZE) return fail(problem, FBINARY_FAULT_SHORT_HEAD, record, got);
        record.head = fbinary_unpack_head(buffer);
        const uint64_t room = ADDRESS_TOP - head.address;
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
            // Since the length is at most room + 1, this is true only in the last chunk, and only
            // its last byte lies past the top.
            if (at + n > room) {
                if (buffer[n - 1] != FBINARY_PAD_BYTE) return fail(problem, FBINARY_FAULT_PAST_TOP, record, at + n);
                inside = n - 1;
            }
            if (inside > 0 && calls->data != nullptr && !calls->data(context, &record, at, buffer, inside))
                return fail(problem, FBINARY_FAULT_STOPPED, record, at);
            at += n;
        }
        // The stored length counts a pad byte, so the sum lands on the next head with or without
        // one.
        record.offset += HEAD_SIZE + head.length;
    }
    // After a good end, number is the count of records and offset the count of bytes read.
    return fail(problem, FBINARY_FAULT_NONE, record, 0);
}

std::string fbinary_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the closing NUL, which falls on the string's own terminator. An empty or
    // failed format gives an empty string.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string fbinary_describe(const fbinary_problem &p) {
    const auto number = static_cast<uintmax_t>(p.record.number);
    const auto offset = static_cast<uintmax_t>(p.record.offset);
    const uintmax_t header = p.record.head.header;
    const uintmax_t address = p.record.head.address;
    const uintmax_t length = p.record.head.length;
    switch (p.fault) {
    case FBINARY_FAULT_NONE:
    case FBINARY_FAULT_STOPPED:
        break;
    case FBINARY_FAULT_SHORT_HEAD:
        return fbinary_text(FAULT_AT_SEGMENT FAULT_SHORT_HEAD, number, offset, static_cast<uintmax_t>(p.got));
    case FBINARY_FAULT_HEADER_WORD:
        return fbinary_text(FAULT_AT_SEGMENT FAULT_HEADER_WORD, number, offset, header);
    case FBINARY_FAULT_ODD_LENGTH:
        return fbinary_text(FAULT_AT_SEGMENT FAULT_ODD_LENGTH, number, offset, length);
    case FBINARY_FAULT_EMPTY:
        return fbinary_text(FAULT_AT_SEGMENT FAULT_EMPTY, number, offset);
    case FBINARY_FAULT_PAST_TOP:
        return fbinary_text(FAULT_AT_SEGMENT FAULT_PAST_TOP, number, offset, address, length);
    case FBINARY_FAULT_PAST_END:
        // A record at offset 0 with length 0x10 and 4 bytes present reads as 0x4 bytes of data
        // from offset 0xc.
        return fbinary_text(FAULT_AT_SEGMENT FAULT_PAST_END, number, offset, length, static_cast<uintmax_t>(p.got),
                            offset + HEAD_SIZE);
    case FBINARY_FAULT_READ:
        return fbinary_text(FAULT_AT_SEGMENT FAULT_READ, number, offset);
    }
    return fbinary_text(FAULT_AT_SEGMENT FAULT_STOPPED, number, offset);
}
