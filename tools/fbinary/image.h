// The memory image that an F-Binary file describes, for comparing and
// summing files without holding their data.
//
// Loading reads the file's heads once (with a log, walks the file with it).
// When its segments come in address order, none overlapping the one before,
// they are the image as they stand: nothing is kept, and the image is read
// again from the file, segment by segment, as it is needed. Otherwise a walk
// keeps a small image_segment per segment: its head and where its data lies.
// A segment takes at least 14 bytes of the file, so what is kept grows with
// the size of the file, never with the lengths its heads claim; the data is
// read again, in chunks, when needed. A pipe cannot be read twice, and a HEX
// file is no F-Binary file: their data is held in memory instead, each
// segment's bytes in one run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fbinary_reader.h"

struct image_segment {
    uint64_t offset;  // file offset of the data, or where it starts in memory
    uint32_t address;
    uint32_t length;       // as stored
    uint32_t data_length;  // the bytes of data, as fbinary_record has it
    uint32_t crc;          // CRC-32 of those bytes
};

// The addresses first to end - 1 hold the bytes from file offset `offset` on.
struct image_piece {
    uint64_t first;
    uint64_t end;
    uint64_t offset;
};

struct image {
    const char *path;                     // as messages name it
    FILE *stream;                         // null once the data is in memory
    std::vector<image_segment> segments;  // in file order; empty when in_order
    std::vector<image_piece> pieces;      // what the segments leave visible; empty when in_order
    uint64_t position;                    // of stream, to save seeks
    std::vector<uint8_t> ahead;           // bytes of stream read ahead, from offset ahead_at on
    uint64_t ahead_at;
    std::vector<uint8_t> memory;  // the data, when stream is null
    bool hex;                     // read from Intel HEX: the real lengths, no pad bytes
    bool in_order;   // each segment starts at or past the end of the one before: the segments are the pieces
    uint64_t count;  // the number of segments, when in_order
    uint64_t start;  // the offset in stream where the file starts (standard input may stand past 0)
    FILE *log;       // the log it was loaded with, walked again with the file when in_order
};

// Loads im->stream, open on an F-Binary file from im->start on. With a log
// (not null) the segments have their real lengths, as segment_log_walk gives
// them. Returns FBINARY_FAULT_NONE, or what went wrong, also in *problem and
// *failure. The image keeps log; the caller closes both.
fbinary_fault image_load(image *im, FILE *log, fbinary_problem *problem, std::string *failure);

// Loads a loaded image again, keeping its segments and pieces, as one out of
// order is kept; in_order is false after it.
fbinary_fault image_hold(image *im, fbinary_problem *problem, std::string *failure);

// The number of segments of a loaded image.
uint64_t image_count(const image &im);

// Walks the file of an image loaded in order again, with its log.
fbinary_fault image_walk(image *im, const fbinary_calls *calls, void *context, fbinary_problem *problem,
                         std::string *failure);

// The pieces of a loaded image one at a time, in address order; of one in
// order, read from its file head by head (with the file's own lengths: an
// image loaded with a log is walked instead).
struct image_cursor {
    image *im;
    uint64_t next;          // the number of the next piece, or of the next segment when in order
    uint64_t head;          // when in order: the offset of the next head
    image_segment segment;  // when in order: the current segment, without its CRC
    image_piece piece;      // the current piece
    bool failed;            // a read of the file failed
};

void image_cursor_start(image_cursor *c, image *im);

// Moves to the next piece. False past the last one, or after a read error
// with c->failed set.
bool image_cursor_next(image_cursor *c);

// Whether stream is open on a regular file, which can be read again from
// where it stands, *start.
bool image_rereadable(FILE *stream, uint64_t *start);

// As image_load, but reads stream once, from where it stands, keeping the data
// in im->memory; im->stream is left null.
fbinary_fault image_load_once(image *im, FILE *stream, FILE *log, fbinary_problem *problem, std::string *failure);

// Against the image of a HEX file, whose lengths are the real ones: the last
// byte of a segment of im that may be a pad (0xFF, counted as data) is taken
// for one, and dropped, where hex has a segment of one byte less at the same
// address, as the converter's log would show it, or where hex has no byte at
// that address. Then the pieces are made again (of an image in order, held
// first). False on a read error.
bool image_drop_pads(image *im, const image &hex);

// Where writing the segments in file order leaves whose bytes: sorted by
// address and disjoint, a later segment's bytes replacing an earlier one's.
std::vector<image_piece> image_visible(const std::vector<image_segment> &segments);

// image_read of bytes that are not in the block read ahead: from memory, or
// from the stream, a small read through a new block.
bool image_read_stream(image *im, uint64_t offset, uint8_t *data, size_t n);

// Reads n bytes at a file offset of the loaded stream, or of memory. False on
// a read error or a file that has become shorter since it was loaded. The
// small reads of one head and segment after another come from a block read
// ahead, here without a call.
inline bool image_read(image *im, uint64_t offset, uint8_t *data, size_t n) {
    const uint64_t from = offset - im->ahead_at;
    if (im->stream == nullptr || offset < im->ahead_at || from > im->ahead.size() || n > im->ahead.size() - from)
        return image_read_stream(im, offset, data, n);
    std::memcpy(data, im->ahead.data() + from, n);
    return true;
}
