// The input cut into the pieces that fgets with a limit of 1024 gives: up to
// and including the first line feed, or 1023 characters, or the rest of the
// input. A piece may hold NULs.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr size_t LINE_PIECE_MAX = 1023;

// Blocks are read through the same stream, so that the C runtime does its
// text-mode work (CR LF to LF, 0x1A as the end on Windows) as for fgets.
inline constexpr size_t LINE_READER_BLOCK = 256 * 1024;

// How a reader takes its text from the stream.
enum class line_source {
    blocks,  // fread of whole blocks: a file
    ready,   // what a pipe or a terminal has ready, into a block
    lines,   // one fgets per piece
};

struct line_reader {
    FILE *stream;
    char *text;       // the block, or line when reading by fgets
    size_t capacity;  // of text
    size_t begin;     // unread text is text[begin .. end)
    size_t end;
    line_source source;
    bool drained;    // the stream has reported its end or an error
    bool failed;     // by a read error
    bool exhausted;  // reading has reached where the stream's text stopped
    char line[LINE_PIECE_MAX + 1];
};

struct line_piece {
    const char *text;
    size_t length;
};

// With blocks allowed, a stream that can tell its position (a file) is read
// ahead in blocks; a pipe or a terminal into a block too, as its text comes,
// so that a piece is handed on as soon as its line is there, and at most a
// block past the end-of-file record is taken from it. Without blocks (or
// memory for one), one fgets at a time.
void line_reader_open(line_reader *reader, FILE *stream, bool blocks);

// The next piece, or false where a loop of fgets would have stopped: the end
// of the input or a read error (line_reader_failed tells which). The piece
// stays valid until the next call.
bool line_reader_next(line_reader *reader, line_piece *piece);

// Reads more when the unread text is shorter than line_reader_view promises.
void line_reader_refill(line_reader *reader);

// Whether the unread text holds a whole piece: LINE_PIECE_MAX characters,
// or a line feed among them.
bool line_reader_has_piece(const line_reader *reader);

// The unread text, for a caller that can tell where a piece ends more cheaply
// than a search for the line feed, valid until the next call of the reader.
// From a file, at least LINE_PIECE_MAX characters unless the input ends
// sooner; from a pipe, at least one whole piece unless the input ends
// sooner; by fgets, one piece.
inline line_piece line_reader_view(line_reader *reader) {
    const size_t unread = reader->end - reader->begin;
    if (!reader->drained && (reader->source == line_source::lines ? unread == 0 : unread < LINE_PIECE_MAX))
        line_reader_refill(reader);
    return {reader->text + reader->begin, reader->end - reader->begin};
}

// Takes the first length characters of the view, which end a piece.
inline void line_reader_take(line_reader *reader, size_t length) {
    reader->begin += length;
}

// Whether reading ended by a read error that a loop of fgets would have met.
// Read ahead, the stream may have failed past the last piece taken, where
// fgets never read.
bool line_reader_failed(const line_reader *reader);

void line_reader_close(line_reader *reader);
