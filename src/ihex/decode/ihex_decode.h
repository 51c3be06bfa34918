// Decoding one Intel HEX record line.
#pragma once

#include <cstdint>

#include "address_space.h"
#include "result_codes.h"

// Record state, owned by the assembler for one conversion, updated by the
// decoder at every record.
struct ihex_state {
    int32_t line;  // number of the line being decoded, from 1
    // Running address; after a data record, its first byte's. Never wrapped:
    // data ending at 0xFFFFFFFF carries it to ADDRESS_TOP, so no later
    // record can land under a wrapped address. Messages show its low 32 bits.
    uint64_t address;
    int32_t length;  // byte count of the last record (0 after an 02 or 04 record)
    int32_t type;    // record type of the last record
    // (v * 16) mod 65536 of the last 02 record, 0 after an 04 or 05 record. A
    // record's load offset is added to the 02 record's base, so that bases
    // that are not multiples of 0x10000 give v * 16 + offset.
    uint32_t delta;
};

// The address of a record with this load offset: the high bits from the
// running address, the low 16 bits from the offset (added to v * 16 after an
// 02 record).
inline uint64_t ihex_record_address(uint64_t running, uint32_t delta, uint32_t offset) {
    return (((running - delta) & ~uint64_t{0xFFFF}) | offset) + delta;
}

// Value of n hex digits (either case). At a bad digit, NUL included, sets
// *error to 1 and returns 0 without reading further; never clears *error.
uint32_t hex_value(const char *digits, uint8_t n, int32_t *error);

// Decodes one NUL-terminated line (at most 1023 characters, no line end).
// Updates *ihex, fills bytes[0 .. count-1] for a data record. Prints
// nothing. Returns the byte count or a negative IHEX_ERROR_* code.
int32_t ihex_decode_line(const char *line, uint8_t *bytes, ihex_state *ihex);

// Whether the line that ihex_decode_line gave result for is an address
// record (02 to 05), which is announced whatever follows: a record that gets
// past the length checks has its type, even when a bad digit comes later.
inline bool ihex_address_record_decoded(int32_t result, const ihex_state *ihex) {
    return result != IHEX_ERROR_START && result != IHEX_ERROR_SHORT && ihex->type >= 0x02 && ihex->type <= 0x05;
}
