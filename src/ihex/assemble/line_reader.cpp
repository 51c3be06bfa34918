#include "ihex/assemble/line_reader.h"

#include <cstdlib>
#include <cstring>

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
        return;
    }
    size_t terminator = sizeof reader->line - 1;
    while (reader->line[terminator] != '\0') --terminator;
    reader->end = terminator;
}

// A loop of fgets tests feof and ferror before every call; the stream sets
// neither while unread text remains, so testing them before the first read
// and stopping at the first short read asks the same questions.
void refill_block(line_reader *reader) {
    const size_t unread = reader->end - reader->begin;
    std::memmove(reader->text, reader->text + reader->begin, unread);
    reader->begin = 0;
    reader->end = unread;
    if (std::feof(reader->stream) || std::ferror(reader->stream)) {
        reader->drained = true;
        return;
    }
    const size_t wanted = reader->capacity - unread;
    const size_t got = std::fread(reader->text + unread, 1, wanted, reader->stream);
    reader->end += got;
    if (got < wanted) reader->drained = true;
}

}  // namespace

void line_reader_open(line_reader *reader, FILE *stream, bool blocks) {
    *reader = {};
    reader->stream = stream;
    reader->text = blocks && std::ftell(stream) >= 0 ? static_cast<char *>(std::malloc(LINE_READER_BLOCK)) : nullptr;
    reader->capacity = LINE_READER_BLOCK;
    // Without memory for a block, reading as fgets does needs none.
    reader->by_line = reader->text == nullptr;
    if (reader->by_line) {
        reader->text = reader->line;
        reader->capacity = sizeof reader->line;
        std::memset(reader->line, UNWRITTEN, sizeof reader->line);
    }
}

void line_reader_refill(line_reader *reader) {
    if (reader->by_line)
        refill_by_fgets(reader);
    else
        refill_block(reader);
}

bool line_reader_next(line_reader *reader, line_piece *piece) {
    const line_piece unread = line_reader_view(reader);
    if (unread.length == 0) {
        reader->exhausted = true;
        return false;
    }
    size_t length = unread.length;
    if (!reader->by_line) {
        const size_t limit = length < LINE_PIECE_MAX ? length : LINE_PIECE_MAX;
        if (const auto *feed = static_cast<const char *>(std::memchr(unread.text, '\n', limit))) {
            length = static_cast<size_t>(feed - unread.text) + 1;
        } else if (limit == LINE_PIECE_MAX) {
            length = LINE_PIECE_MAX;
        } else {
            // The input ended inside a line: the last piece, unless by an error.
            reader->exhausted = std::ferror(reader->stream) != 0;
            if (reader->exhausted && !KEEP_PIECE_CUT_BY_ERROR) return false;
        }
    }
    line_reader_take(reader, length);
    *piece = {unread.text, length};
    return true;
}

bool line_reader_failed(const line_reader *reader) {
    return (reader->by_line || reader->exhausted) && std::ferror(reader->stream);
}

void line_reader_close(line_reader *reader) {
    if (!reader->by_line) std::free(reader->text);
    reader->text = nullptr;
}
