// Lines gathered into blocks, each written with one fwrite: for the lines of
// list and sum of millions of segments, where a call into the stream for
// each line costs as much as making it.
#pragma once

#include <cstddef>
#include <cstdio>

// The longest line that the room holds.
inline constexpr size_t LINE_BLOCK_LINE = 128;

struct line_block {
    FILE *out;
    size_t used;
    char text[16384];
};

// Room for a line of up to LINE_BLOCK_LINE characters, after writing out a
// block that is nearly full; null once writing has failed.
char *line_block_room(line_block *b);

// The line made in the room ends at end.
inline void line_block_end(line_block *b, const char *end) {
    b->used = static_cast<size_t>(end - b->text);
}

// Writes out what is gathered. False once writing has failed.
bool line_block_flush(line_block *b);
