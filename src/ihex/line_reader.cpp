#include "ihex/line_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

// What fgets does with a piece that a read error cuts short: glibc and musl
// return nothing, the Microsoft runtime returns the characters it has.
#if defined(_WIN32)
constexpr bool KEEP_PIECE_CUT_BY_ERROR = true;
#else
constexpr bool KEEP_PIECE_CUT_BY_ERROR = false;
#endif

bool next_by_fgets(line_reader *reader, line_piece *piece) {
    if (std::feof(reader->stream) || std::ferror(reader->stream)) return false;
    if (std::fgets(reader->line, sizeof reader->line, reader->stream) == nullptr) return false;
    *piece = {reader->line, std::strlen(reader->line)};
    return true;
}

}  // namespace

// A loop of fgets tests feof and ferror before every call; the stream sets
// neither while unread text remains in it, so testing them before the first
// read and stopping at the first short read asks the stream the same
// questions.
void line_reader_refill(line_reader *reader) {
    const size_t unread = reader->end - reader->begin;
    std::memmove(reader->buffer, reader->buffer + reader->begin, unread);
    reader->begin = 0;
    reader->end = unread;
    if (reader->drained) return;
    if (std::feof(reader->stream) || std::ferror(reader->stream)) {
        reader->drained = true;
        return;
    }
    const size_t wanted = reader->capacity - unread;
    const size_t got = std::fread(reader->buffer + unread, 1, wanted, reader->stream);
    reader->end += got;
    if (got < wanted) reader->drained = true;
}

void line_reader_open_as(line_reader *reader, FILE *stream, bool read_ahead) {
    reader->stream = stream;
    reader->begin = reader->end = 0;
    reader->drained = false;
    reader->exhausted = false;
    reader->buffer = read_ahead ? static_cast<char *>(std::malloc(LINE_READER_BLOCK)) : nullptr;
    reader->read_ahead = reader->buffer != nullptr;
    reader->capacity = LINE_READER_BLOCK;
    // Without memory for a block, reading as fgets does needs none.
    if (!reader->read_ahead) {
        reader->buffer = reader->line;
        reader->capacity = sizeof reader->line;
    }
}

void line_reader_open(line_reader *reader, FILE *stream) {
    line_reader_open_as(reader, stream, std::ftell(stream) >= 0);
}

bool line_reader_next(line_reader *reader, line_piece *piece) {
    if (!reader->read_ahead) return next_by_fgets(reader, piece);
    size_t unread;
    line_reader_peek(reader, &unread);
    if (unread == 0) {
        reader->exhausted = true;
        return false;
    }
    const char *text = reader->buffer + reader->begin;
    const size_t limit = unread < LINE_PIECE_MAX ? unread : LINE_PIECE_MAX;
    size_t length;
    if (const auto *feed = static_cast<const char *>(std::memchr(text, '\n', limit))) {
        length = static_cast<size_t>(feed - text) + 1;
    } else if (limit == LINE_PIECE_MAX) {
        length = LINE_PIECE_MAX;
    } else {
        // The input ended inside a line: the last piece, unless it ended by an error.
        reader->exhausted = std::ferror(reader->stream) != 0;
        if (reader->exhausted && !KEEP_PIECE_CUT_BY_ERROR) return false;
        length = unread;
    }
    reader->begin += length;
    *piece = {text, length};
    return true;
}

bool line_reader_failed(const line_reader *reader) {
    return (!reader->read_ahead || reader->exhausted) && std::ferror(reader->stream);
}

void line_reader_close(line_reader *reader) {
    if (reader->read_ahead) std::free(reader->buffer);
    reader->buffer = nullptr;
}
