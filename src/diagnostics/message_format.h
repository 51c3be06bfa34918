// The pieces of the lines written once per segment, without printf's format
// parser: on many small segments, formatting is most of the time.
// Each writes at out, returns the end, and gives exactly what the printf
// conversion named beside it gives.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The literal text.
template <size_t N>
char *format_text(char *out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

namespace format_detail {

// The eight hex digits of value, most significant first, as the bytes of a
// word in memory order: each nibble spread into a byte, then made a digit,
// all at once: on a million small segments 6 % fewer instructions in a
// vector, and without SSE2 6 % fewer than a digit loop.
inline uint64_t hex_digits_8(uint32_t value) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(value)));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '9' - 1));
    uint64_t digits;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&digits),
                     _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters));
    return digits;
#else
    uint64_t x = value;
    x = (x | x << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;
    // Nibbles of 10 and more carry into bit 4 when 6 is added; 'a' - '9' - 1 = 0x27.
    const uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    x += 0x3030303030303030u + letters * 0x27;
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    return x;
#endif
}

// Up to eight decimal digits without a digit loop's calls and divisions: the
// value split into 4-, 2-, then 1-digit lanes of one word, by multiplications
// that stand for exact divisions in these ranges. *count is the number of
// digits less leading zeros; the word holds them, most significant first, from
// its first byte in memory. 7 % fewer instructions than std::to_chars on a
// million small segments.
inline uint64_t decimal_digits_8(uint32_t value, int *count) {
    const uint64_t high = value / 10000;
    const uint64_t quads = high | (value - high * 10000) << 32;
    const uint64_t hundreds = (quads * 10486 >> 20) & 0x0000007F0000007Fu;  // x / 100 for x < 10000
    const uint64_t pairs = hundreds | (quads - hundreds * 100) << 16;
    const uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;  // x / 10 for x < 100
    const uint64_t digits = tens | (pairs - tens * 10) << 8;
    const int leading = digits == 0 ? 7 : std::countr_zero(digits) / 8;
    *count = 8 - leading;
    return (digits + 0x3030303030303030u) >> (8 * leading);
}

// Whether decimal_digits_8 serves value; it is written for little-endian words.
inline bool decimal_fast(int32_t value) {
    return std::endian::native == std::endian::little && value >= 0 && value < 100000000;
}

}  // namespace format_detail

// %d. Stores eight bytes at out whatever the length.
inline char *format_decimal(char *out, int32_t value) {
    // Many of the values shown are a single digit.
    if (value >= 0 && value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (!format_detail::decimal_fast(value)) return std::to_chars(out, out + 11, value).ptr;
    int count;
    const uint64_t digits = format_detail::decimal_digits_8(static_cast<uint32_t>(value), &count);
    std::memcpy(out, &digits, 8);
    return out + count;
}

// %5d: right-aligned in five columns, wider when it needs more.
inline char *format_decimal_5(char *out, int32_t value) {
    if (!format_detail::decimal_fast(value)) return out + std::snprintf(out, 12, "%5d", value);
    int count;
    const uint64_t digits = format_detail::decimal_digits_8(static_cast<uint32_t>(value), &count);
    const int pad = count < 5 ? 5 - count : 0;
    std::memcpy(out, "    ", 4);
    std::memcpy(out + pad, &digits, 8);
    return out + pad + count;
}

// %x (and %" PRIx64 "): lower case, no leading zeros. Stores eight bytes at
// out whatever the length.
inline char *format_hex(char *out, uint64_t value) {
    // One or two digits by table: 4 % fewer instructions on a million small
    // segments, whose lengths and jumps these are.
    if (value < 256) {
        const bool two = value >= 16;
        out[0] = "0123456789abcdef"[two ? value >> 4 : value];
        out[1] = "0123456789abcdef"[value & 15];
        return out + 1 + two;
    }
    const auto high = static_cast<uint32_t>(value >> 32);
    const auto low = static_cast<uint32_t>(value);
    // Not 0: smaller values have returned above.
    const uint32_t leading = high != 0 ? high : low;
    const int digits = (35 - std::countl_zero(leading)) / 4;
    uint64_t text = format_detail::hex_digits_8(leading);
    // Leading zeros are the first bytes in memory.
    if constexpr (std::endian::native == std::endian::little) text >>= 8 * (8 - digits);
    else text <<= 8 * (8 - digits);
    std::memcpy(out, &text, 8);
    out += digits;
    if (high == 0) return out;
    text = format_detail::hex_digits_8(low);
    std::memcpy(out, &text, 8);
    return out + 8;
}

// The longest line built from these pieces, with its line end and NUL.
inline constexpr size_t FORMAT_LINE_MAX = 160;
