// The lines of the diagnostic log that a reader of the log relies on, each
// with the writer that the library uses and the parser that fbinary uses:
// the grammar of a line is its literal pieces, named once here, and both
// sides go through them. No allocation, so that the library can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diagnostics/message_format.h"
#include "kilobytes.h"

// Every message is built in 256 bytes, its NUL included, and cut to this.
inline constexpr size_t LOG_MESSAGE_MAX = 255;

namespace log_grammar {

// "[Segment][%d]: 0x%x, 0x%x (%d kB) offset=0x%" PRIx64 "\n": the F-Binary
// writer's line, with the segment's number, address, real length, length in
// kilobytes and the record's offset in the file.
inline constexpr char segment_start[] = "[Segment][";
inline constexpr char segment_address[] = "]: 0x";
inline constexpr char segment_length[] = ", 0x";
inline constexpr char segment_kilobytes[] = " (";
inline constexpr char segment_offset[] = " kB) offset=0x";

// "<Segment> %d: 0x%x, 0x%x (%d kB)\n": segment_print's line, with the
// number, address, length and kilobytes.
inline constexpr char printed_start[] = "<Segment> ";
inline constexpr char printed_address[] = ": 0x";
inline constexpr char printed_length[] = ", 0x";
inline constexpr char printed_kilobytes[] = " (";
inline constexpr char printed_end[] = " kB)";

// "Read %d bytes (%d kB)\n", after a conversion's last segment line.
inline constexpr char read_start[] = "Read ";
inline constexpr char read_kilobytes[] = " bytes (";
inline constexpr char read_end[] = " kB)";

// "Wrote %s\n" with the output path as the host gave it, the log's last line.
inline constexpr char wrote_start[] = "Wrote ";

inline constexpr char line_end[] = "\n";

// The parsers' steps. Each moves *p past what it takes, and only then.
inline bool take(const char **p, const char *text) {
    const size_t n = std::strlen(text);
    if (std::strncmp(*p, text, n) != 0) return false;
    *p += n;
    return true;
}

// Digits of base 10 or 16 (either case), no sign, at most most.
inline bool take_number(const char **p, unsigned base, uint64_t most, uint64_t *value) {
    const char *start = *p;
    uint64_t v = 0;
    for (;; ++*p) {
        const char c = **p;
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        if (v > (most - digit) / base) return false;
        v = v * base + digit;
    }
    *value = v;
    return *p != start;
}

// The line end as it stands in the file: LF, or CR LF where the log is text
// on Windows.
inline bool take_line_end(const char **p) {
    return take(p, "\n") || take(p, "\r\n");
}

}  // namespace log_grammar

// The longest line these writers build, with its NUL.
inline constexpr size_t LOG_LINE_MAX = LOG_MESSAGE_MAX + 1;

// Each writer builds its line at out (LOG_LINE_MAX bytes) with a NUL after
// it, and returns its length.

inline size_t log_line_segment(char *out, int32_t number, uint32_t address, int32_t length, uint64_t offset) {
    using namespace log_grammar;
    char *end = format_decimal(format_text(out, segment_start), number);
    end = format_hex(format_text(end, segment_address), address);
    end = format_hex(format_text(end, segment_length), static_cast<uint32_t>(length));
    end = format_decimal(format_text(end, segment_kilobytes), kilobytes(length));
    end = format_text(format_hex(format_text(end, segment_offset), offset), line_end);
    *end = '\0';
    return static_cast<size_t>(end - out);
}

inline size_t log_line_printed(char *out, int32_t number, uint32_t address, int32_t length) {
    using namespace log_grammar;
    char *end = format_decimal(format_text(out, printed_start), number);
    end = format_hex(format_text(end, printed_address), address);
    end = format_hex(format_text(end, printed_length), static_cast<uint32_t>(length));
    end = format_decimal(format_text(end, printed_kilobytes), kilobytes(length));
    end = format_text(format_text(end, printed_end), line_end);
    *end = '\0';
    return static_cast<size_t>(end - out);
}

inline size_t log_line_read(char *out, int32_t bytes) {
    using namespace log_grammar;
    char *end = format_decimal(format_text(out, read_start), bytes);
    end = format_decimal(format_text(end, read_kilobytes), kilobytes(bytes));
    end = format_text(format_text(end, read_end), line_end);
    *end = '\0';
    return static_cast<size_t>(end - out);
}

// Cut to LOG_MESSAGE_MAX characters, line end included, as every message is.
inline size_t log_line_wrote(char *out, const char *path) {
    char *end = format_text(out, log_grammar::wrote_start);
    const size_t n = strnlen(path, LOG_MESSAGE_MAX - static_cast<size_t>(end - out));
    std::memcpy(end, path, n);
    end += n;
    if (static_cast<size_t>(end - out) < LOG_MESSAGE_MAX) *end++ = '\n';
    *end = '\0';
    return static_cast<size_t>(end - out);
}

// What a "[Segment]" line holds; widths as read, up to the writer's.
struct log_segment {
    uint64_t number;
    uint32_t address;
    uint32_t length;
    uint64_t offset;
};

// Whether the NUL-terminated text begins as a "[Segment]" line does.
inline bool log_line_is_segment(const char *text) {
    return std::strncmp(text, log_grammar::segment_start, sizeof log_grammar::segment_start - 1) == 0;
}

// A whole "[Segment]" line with its line end, and nothing after it. A value
// past the writer's width is no such line.
inline bool log_line_parse_segment(const char *text, log_segment *fields) {
    using namespace log_grammar;
    const char *p = text;
    uint64_t number, address, length, kb, offset;
    if (!(take(&p, segment_start) && take_number(&p, 10, INT32_MAX, &number) && take(&p, segment_address) &&
          take_number(&p, 16, UINT32_MAX, &address) && take(&p, segment_length) &&
          take_number(&p, 16, UINT32_MAX, &length) && take(&p, segment_kilobytes) &&
          take_number(&p, 10, INT32_MAX, &kb) && take(&p, segment_offset) && take_number(&p, 16, UINT64_MAX, &offset) &&
          take_line_end(&p) && *p == '\0'))
        return false;
    *fields = {number, static_cast<uint32_t>(address), static_cast<uint32_t>(length), offset};
    return true;
}

// A whole "Read" line with its line end, and nothing after it.
inline bool log_line_parse_read(const char *text, uint64_t *bytes) {
    using namespace log_grammar;
    const char *p = text;
    uint64_t kb;
    return take(&p, read_start) && take_number(&p, 10, INT32_MAX, bytes) && take(&p, read_kilobytes) &&
           take_number(&p, 10, INT32_MAX, &kb) && take(&p, read_end) && take_line_end(&p) && *p == '\0';
}

// What the n bytes at text, the rest of a log after its "Read" line, are.
enum class log_wrote {
    missing,  // no "Wrote" line
    more,     // more than the one line, or longer than a message
    nul,      // a NUL byte, which no path holds
    cut,      // cut at LOG_MESSAGE_MAX characters, so the path is not known
    unended,  // no line end: the log was cut off
    whole,    // the line, its path at *path, *path_length bytes
};

inline log_wrote log_line_parse_wrote(const char *text, size_t n, const char **path, size_t *path_length) {
    constexpr size_t start = sizeof log_grammar::wrote_start - 1;
    if (n < start || std::memcmp(text, log_grammar::wrote_start, start) != 0) return log_wrote::missing;
    const bool crlf = n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n';
    const auto *line_feed = static_cast<const char *>(std::memchr(text, '\n', n));
    if ((line_feed != nullptr && line_feed != text + n - 1) || n - (crlf ? 1 : 0) > LOG_MESSAGE_MAX)
        return log_wrote::more;
    if (std::memchr(text, '\0', n) != nullptr) return log_wrote::nul;
    if (line_feed == nullptr) return n == LOG_MESSAGE_MAX ? log_wrote::cut : log_wrote::unended;
    *path = text + start;
    *path_length = n - start - 1 - (crlf ? 1 : 0);
    return log_wrote::whole;
}
