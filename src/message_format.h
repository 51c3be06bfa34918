// The pieces of the lines written once per segment, without printf's format
// parser: on a file of many small segments, formatting is most of the time.
// Each function writes at out, returns the end, and gives exactly what the
// printf conversion named beside it gives.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The literal text.
template <size_t N>
char *format_text(char *out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

// %d
inline char *format_decimal(char *out, int32_t value) {
    return std::to_chars(out, out + 11, value).ptr;
}

// %5d: right-aligned in five columns, wider when it needs more.
inline char *format_decimal_5(char *out, int32_t value) {
    char digits[11];
    const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<size_t>(end - digits);
    const size_t pad = length < 5 ? 5 - length : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, digits, length);
    return out + pad + length;
}

// %x (and %" PRIx64 "): lower case, no leading zeros.
inline char *format_hex(char *out, uint64_t value) {
    return std::to_chars(out, out + 16, value, 16).ptr;
}

// The longest line built from these pieces, with its line end and NUL.
inline constexpr size_t FORMAT_LINE_MAX = 160;
