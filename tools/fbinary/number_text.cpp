/*
 * Writes text and numbers at a cursor and returns it advanced, so calls chain; no terminating null
 * is added.
 */
#include "number_text.h"

#include <bit>

char *number_text_put(char *at, const char *text) {
    while (*text != '\0') *at++ = *text++;
    return at;
}

char *number_text_decimal(char *at, uint64_t value, int width) {
    // The largest uint64_t has 20 digits.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; width > n; --width) *at++ = ' ';
    while (n > 0) *at++ = digits[--n];
    return at;
}

char *number_text_hex(char *at, uint64_t value, int digits) {
    // Bits rounded up to whole digits: 0x1ff has 9 bits, (9 + 3) / 4 = 3; zero needs none.
    const int needed = (std::bit_width(value) + 3) / 4;
    char *end = at + (needed > digits ? needed : digits);
    for (char *p = end; p != at; value >>= 4) *--p = "0123456789abcdef"[value & 0xF];
    return end;
}
