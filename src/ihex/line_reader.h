// The input cut into the pieces that fgets with a limit of 1024 gives, with
// far fewer calls: a piece runs up to and including the first line feed, or
// is 1023 characters long, or is what is left at the end of the input.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr size_t LINE_PIECE_MAX = 1023;

// Read ahead in blocks of this size through the same stream, so that the C
// runtime still does its text-mode work (CR LF to LF, 0x1A as the end on
// Windows) exactly as it does for fgets.
inline constexpr size_t LINE_READER_BLOCK = 256 * 1024;

struct line_reader {
    FILE *stream;
    char *buffer;     // the read-ahead block, or line
    size_t capacity;  // of buffer
    size_t begin;     // unread text is buffer[begin .. end)
    size_t end;
    bool read_ahead;  // false: one fgets per piece
    bool drained;     // the stream has reported its end or an error
    bool exhausted;   // reading has reached where the stream stopped giving text
    char line[LINE_PIECE_MAX + 1];  // for fgets, which needs no allocation
};

// One piece: length characters from text. It may hold NULs; the line of
// the piece is what comes before the first one.
struct line_piece {
    const char *text;
    size_t length;
};

// Reads ahead only from a stream that can tell its position, such as a file:
// a pipe or a terminal is read one fgets at a time, as soon as a line is
// there, and nothing after the end-of-file record is taken from it.
void line_reader_open(line_reader *reader, FILE *stream);

// Forces one way of reading, for tests that compare the two.
void line_reader_open_as(line_reader *reader, FILE *stream, bool read_ahead);

// The next piece, or false where a loop of fgets would have stopped: the end
// of the input, or a read error (the stream's error indicator tells which).
// The piece stays valid until the next call.
bool line_reader_next(line_reader *reader, line_piece *piece);

// Moves the unread text to the front of the block and fills the rest.
void line_reader_refill(line_reader *reader);

// For a caller that can tell where a piece ends more cheaply than a search
// for the line feed: the unread text, at least LINE_PIECE_MAX characters of
// it unless the input has ended (*unread may be 0). Read-ahead readers only.
inline const char *line_reader_peek(line_reader *reader, size_t *unread) {
    if (reader->end - reader->begin < LINE_PIECE_MAX && !reader->drained) line_reader_refill(reader);
    *unread = reader->end - reader->begin;
    return reader->buffer + reader->begin;
}

// Takes the piece of length characters at the text that peek gave, which the
// caller has seen end with the first line feed in it.
inline void line_reader_skip(line_reader *reader, size_t length) {
    reader->begin += length;
}

// Whether reading ended by a read error that a loop of fgets would have met.
// Read ahead, the stream may have failed beyond the last piece taken, where
// fgets would never have read.
bool line_reader_failed(const line_reader *reader);

void line_reader_close(line_reader *reader);
