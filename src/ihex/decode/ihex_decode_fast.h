// The record that makes up nearly all of a large file, a data record with
// good digits and checksum, decoded in one pass with no call per digit.
// Anything else is left to ihex_decode_line, so the fast form never has to
// reproduce a message or an error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ihex/decode/hex_digits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct ihex_data_head {
    uint32_t count;   // data bytes
    uint32_t offset;  // load offset, 16 bits
};

// True when text[0 .. 8] is ":", the byte count, the load offset and type 00,
// all good digits. text must have 9 readable characters.
inline bool ihex_data_head_fast(const char *text, ihex_data_head *head) {
    const auto *digits = reinterpret_cast<const unsigned char *>(text);
    const uint32_t count = hex_pair_entry(digits + 1);
    const uint32_t high = hex_pair_entry(digits + 3);
    const uint32_t low = hex_pair_entry(digits + 5);
    const uint32_t type = hex_pair_entry(digits + 7);
    head->count = count;
    head->offset = high << 8 | low;
    // A bad pair is HEX_PAIR_BAD, so it cannot pass as type 00 either.
    return text[0] == ':' && ((count | high | low) & HEX_PAIR_BAD) == 0 && type == 0;
}

#if defined(__SSE2__)
// Vectors halve the instructions on 16-byte records.
// Sixteen characters as nibbles, each 16-bit lane holding the byte its two
// digits spell. *bad has 0xFF in each lane of a non-digit.
inline __m128i hex_pairs_16(const unsigned char *digits, __m128i *bad) {
    // x above high as signed bytes, after x + 0x80 - low: x outside [low, high].
    const auto outside = [](__m128i x, char low, char high) {
        const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low)));
        return _mm_cmpgt_epi8(shifted, _mm_set1_epi8(static_cast<char>(high - low - 0x80)));
    };
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(digits));
    const __m128i not_letter = outside(_mm_or_si128(text, _mm_set1_epi8(0x20)), 'a', 'f');  // either case
    *bad = _mm_and_si128(outside(text, '0', '9'), not_letter);
    // A letter's low four bits are 1 to 6 for its value 10 to 15.
    const __m128i nibbles =
        _mm_add_epi8(_mm_and_si128(text, _mm_set1_epi8(0x0F)), _mm_andnot_si128(not_letter, _mm_set1_epi8(9)));
    // The first digit of a pair is its low byte, the high nibble of its value.
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(nibbles, 8));
}

// Thirty-two digits into sixteen bytes at out, adding the bytes to *sum.
// False when any is not a digit (out is written either way).
inline bool hex_decode_16(const unsigned char *digits, uint8_t *out, uint32_t *sum) {
    __m128i bad_first, bad_second;
    const __m128i first = hex_pairs_16(digits, &bad_first);
    const __m128i second = hex_pairs_16(digits + 16, &bad_second);
    if (_mm_movemask_epi8(_mm_or_si128(bad_first, bad_second)) != 0) return false;
    const __m128i bytes = _mm_packus_epi16(first, second);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    *sum += static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))));
    return true;
}

#endif

// The data bytes from i to count - 1 (under sixteen where vectors are used),
// as ihex_data_body_fast. Not inlined, so that the lengths most tools write
// (16 and 32 bytes) run through a loop without it: 5.5 % fewer instructions
// on 16-byte records. (Steps of eight bytes in a vector and four in a word
// took 5.4 % more on 20-byte records and saved 1.8 % on 255-byte ones; the
// latter took 6 % more without SSE2.)
__attribute__((noinline)) inline bool ihex_data_tail(const unsigned char *digits, uint32_t i, uint32_t count,
                                                     uint8_t *out, uint32_t *sum) {
    uint32_t bad = 0;
    for (; i < count; ++i) {
        const uint32_t b = hex_pair_entry(digits + 2 * i);
        bad |= b;
        *sum += b;
        out[i] = static_cast<uint8_t>(b);
    }
    return (bad & HEX_PAIR_BAD) == 0;
}

// ihex_data_body_fast with the count known to the compiler when fixed is not
// 0, so that it lays out the blocks without the loop's tests: 17 % fewer
// instructions on 16-byte records.
template <uint32_t fixed>
inline bool ihex_data_body_of(const char *text, const ihex_data_head *head, uint8_t *out) {
    const auto *digits = reinterpret_cast<const unsigned char *>(text) + 9;
    const uint32_t count = fixed != 0 ? fixed : head->count;
    uint32_t sum = count + (head->offset >> 8) + (head->offset & 0xFF);
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        if (!hex_decode_16(digits + 2 * i, out + i, &sum)) return false;
    }
#endif
    if (i < count && !ihex_data_tail(digits, i, count, out, &sum)) return false;
    const uint32_t checksum = hex_pair_entry(digits + 2 * count);
    return (checksum & HEX_PAIR_BAD) == 0 && ((sum + checksum) & 0xFF) == 0;
}

// Decodes the head's count data bytes into out[0 .. count-1] and checks the
// checksum. text must have 11 + 2 * count readable characters. True when all
// are good digits and the record sums to 0 modulo 256; out is written either
// way.
inline bool ihex_data_body_fast(const char *text, const ihex_data_head *head, uint8_t *out) {
    // The lengths most tools write.
    switch (head->count) {
    case 16:
        return ihex_data_body_of<16>(text, head, out);
    case 32:
        return ihex_data_body_of<32>(text, head, out);
    default:
        return ihex_data_body_of<0>(text, head, out);
    }
}
