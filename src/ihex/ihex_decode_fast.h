// The record that makes up nearly all of a large file, a data record with
// good digits and a right checksum, decoded in one pass with no call per
// digit. Anything else is left to ihex_decode_line, so the fast form never
// has to reproduce a message or an error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ihex/hex_digits.h"

struct ihex_data_head {
    uint32_t count;   // data bytes
    uint32_t offset;  // load offset, 16 bits
};

// Two digits as a byte; a bad digit sets HEX_BAD << 4 or HEX_BAD in *bad.
inline uint32_t hex_pair(const unsigned char *digits, uint32_t *bad) {
    const uint32_t high = hex_digit_value[digits[0]];
    const uint32_t low = hex_digit_value[digits[1]];
    *bad |= high | low;
    return high << 4 | low;
}

// True when text[0 .. 8] is ":", the byte count, the load offset and type 00,
// all with good digits. text must have 9 readable characters.
inline bool ihex_data_head_fast(const char *text, ihex_data_head *head) {
    const auto *digits = reinterpret_cast<const unsigned char *>(text);
    uint32_t bad = 0;
    const uint32_t count = hex_pair(digits + 1, &bad);
    const uint32_t offset = hex_pair(digits + 3, &bad) << 8 | hex_pair(digits + 5, &bad);
    const uint32_t type = hex_pair(digits + 7, &bad);
    head->count = count;
    head->offset = offset;
    return text[0] == ':' && (bad & HEX_BAD) == 0 && type == 0;
}

// Decodes the head's count data bytes into out[0 .. count-1] and checks the
// checksum. text must have 11 + 2 * count readable characters. True when all
// of them are good digits and the record sums to 0 modulo 256; out is written
// either way.
inline bool ihex_data_body_fast(const char *text, const ihex_data_head *head, uint8_t *out) {
    const auto *digits = reinterpret_cast<const unsigned char *>(text) + 9;
    uint32_t bad = 0;
    uint32_t sum = head->count + (head->offset >> 8) + (head->offset & 0xFF);
    for (uint32_t i = 0; i < head->count; ++i) {
        const uint32_t b = hex_pair(digits + 2 * i, &bad);
        out[i] = static_cast<uint8_t>(b);
        sum += b;
    }
    sum += hex_pair(digits + 2 * head->count, &bad);
    return (bad & HEX_BAD) == 0 && (sum & 0xFF) == 0;
}
