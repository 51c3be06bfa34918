// Hexadecimal digit values by table: one load per character instead of the
// comparisons of hex_value.
#pragma once

#include <array>
#include <cstdint>

// Marks a character that is not a digit. Its bit lies above any digit value, so
// OR-ing the entries of a whole record tells whether any one was bad.
inline constexpr uint8_t HEX_BAD = 0x10;

// The digits are the ASCII ones, whatever the locale, as in hex_value.
inline constexpr std::array<uint8_t, 256> hex_digit_value = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') table[c] = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'F') table[c] = static_cast<uint8_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') table[c] = static_cast<uint8_t>(c - 'a' + 10);
        else table[c] = HEX_BAD;
    }
    return table;
}();
