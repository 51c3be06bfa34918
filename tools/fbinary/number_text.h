// Numbers put into a line by hand, as printf would put them: for the lines of
// list and sum, where printf takes most of the time of a file of millions of
// small segments.
#pragma once

#include <cstdint>

// The characters of text, without its end; returns where they end.
char *number_text_put(char *at, const char *text);

// value in decimal, right-aligned in width columns, or more when it has more
// digits: printf's "%*" PRIu64. Returns where the digits end.
char *number_text_decimal(char *at, uint64_t value, int width);

// value in lower-case hexadecimal, with leading zeros to at least digits
// digits: printf's "%0*" PRIx64. Returns where the digits end.
char *number_text_hex(char *at, uint64_t value, int digits);
