#include "ihex/assemble/line_reader.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// What fgets does with a piece cut short by a read error: glibc and musl
// return nothing, the Microsoft runtime the characters it has.
#if defined(_WIN32)
constexpr bool KEEP_PIECE_CUT_BY_ERROR = true;
#else
constexpr bool KEEP_PIECE_CUT_BY_ERROR = false;
#endif

// fgets does not say how many characters it stored, and a piece may hold
// NULs. Its terminator is the buffer's last NUL when no byte it did not
// write is NUL.
constexpr char UNWRITTEN = '\n';

void refill_by_fgets(line_reader *reader) {
    std::memset(reader->line, UNWRITTEN, reader->end + 1);
    reader->begin = reader->end = 0;
    if (std::feof(reader->stream) || std::ferror(reader->stream) ||
        std::fgets(reader->line, sizeof reader->line, reader->stream) == nullptr) {
        reader->drained = true;
        reader->failed = std::ferror(reader->stream) != 0;
        return;
    }
    size_t terminator = sizeof reader->line - 1;
    while (reader->line[terminator] != '\0') --terminator;
    reader->end = terminator;
}

void keep_unread(line_reader *reader) {
    const size_t unread = reader->end - reader->begin;
    std::memmove(reader->text, reader->text + reader->begin, unread);
    reader->begin = 0;
    reader->end = unread;
}

// A loop of fgets tests feof and ferror before every call; the stream sets
// neither while unread text remains, so testing them before the first read
// and stopping at the first short read asks the same questions.
void refill_block(line_reader *reader) {
    keep_unread(reader);
    if (std::feof(reader->stream) || std::ferror(reader->stream)) {
        reader->drained = true;
        return;
    }
    const size_t wanted = reader->capacity - reader->end;
    const size_t got = std::fread(reader->text + reader->end, 1, wanted, reader->stream);
    reader->end += got;
    if (got < wanted) {
        reader->drained = true;
        reader->failed = std::ferror(reader->stream) != 0;
    }
}

// Waits for text only while the unread text holds no whole piece, as fgets
// would, so that a line is taken as soon as it has come.
void refill_ready(line_reader *reader) {
    if (line_reader_has_piece(reader)) return;
    keep_unread(reader);
    for (;;) {
        const size_t searched = reader->end;
        const long got =
            platform_read_ready(reader->stream, reader->text + reader->end, reader->capacity - reader->end);
        if (got <= 0) {
            reader->drained = true;
            reader->failed = got < 0;
            return;
        }
        reader->end += static_cast<size_t>(got);
        if (reader->end >= LINE_PIECE_MAX) return;
        if (std::memchr(reader->text + searched, '\n', reader->end - searched) != nullptr) return;
    }
}

line_source source_of(FILE *stream, bool blocks) {
    if (!blocks) return line_source::lines;
    if (std::ftell(stream) >= 0) return line_source::blocks;
    // Text that the stream holds already (an ungetc) is read as fgets would.
    return platform_can_read_ready(stream) ? line_source::ready : line_source::lines;
}

}  // namespace

void line_reader_open(line_reader *reader, FILE *stream, bool blocks) {
    *reader = {};
    reader->stream = stream;
    reader->source = source_of(stream, blocks);
    reader->capacity = LINE_READER_BLOCK;
    if (reader->source != line_source::lines) reader->text = static_cast<char *>(std::malloc(LINE_READER_BLOCK));
    if (reader->source == line_source::ready) platform_widen_pipe(stream);
    // Without memory for a block, reading as fgets does needs none.
    if (reader->text == nullptr) {
        reader->source = line_source::lines;
        reader->text = reader->line;
        reader->capacity = sizeof reader->line;
        std::memset(reader->line, UNWRITTEN, sizeof reader->line);
    }
}

void line_reader_refill(line_reader *reader) {
    switch (reader->source) {
    case line_source::blocks:
        return refill_block(reader);
    case line_source::ready:
        return refill_ready(reader);
    case line_source::lines:
        return refill_by_fgets(reader);
    }
}

bool line_reader_has_piece(const line_reader *reader) {
    const size_t unread = reader->end - reader->begin;
    return unread >= LINE_PIECE_MAX || std::memchr(reader->text + reader->begin, '\n', unread) != nullptr;
}

bool line_reader_next(line_reader *reader, line_piece *piece) {
    const line_piece unread = line_reader_view(reader);
    if (unread.length == 0) {
        reader->exhausted = true;
        return false;
    }
    size_t length = unread.length;
    if (reader->source != line_source::lines) {
        const size_t limit = length < LINE_PIECE_MAX ? length : LINE_PIECE_MAX;
        if (const auto *feed = static_cast<const char *>(std::memchr(unread.text, '\n', limit))) {
            length = static_cast<size_t>(feed - unread.text) + 1;
        } else if (limit == LINE_PIECE_MAX) {
            length = LINE_PIECE_MAX;
        } else {
            // The input ended inside a line: the last piece, unless by an error.
            reader->exhausted = reader->failed;
            if (reader->exhausted && !KEEP_PIECE_CUT_BY_ERROR) return false;
        }
    }
    line_reader_take(reader, length);
    *piece = {unread.text, length};
    return true;
}

bool line_reader_failed(const line_reader *reader) {
    return (reader->source == line_source::lines || reader->exhausted) && reader->failed;
}

void line_reader_close(line_reader *reader) {
    if (reader->source != line_source::lines) std::free(reader->text);
    reader->text = nullptr;
}
