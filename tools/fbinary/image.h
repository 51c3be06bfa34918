// The memory image that an F-Binary file describes, for comparing and
// summing files without holding their data.
//
// Loading walks the file once and keeps a small image_segment per segment:
// its head and where its data lies. A segment takes at least 14 bytes of the
// file, so what is kept grows with the size of the file, never with the
// lengths its heads claim; the data is read again, in chunks, when needed.
// Standard input cannot be read twice, and a HEX file is no F-Binary file:
// their data is held in memory instead, each segment's bytes in one run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fbinary_reader.h"

struct image_segment {
    uint64_t offset;       // file offset of the data, or where it starts in memory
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
    const char *path;  // as messages name it
    FILE *stream;      // null once the data is in memory
    std::vector<image_segment> segments;  // in file order
    std::vector<image_piece> pieces;      // what the segments leave visible
    uint64_t position;                    // of stream, to save seeks
    std::vector<uint8_t> memory;          // the data, when stream is null
    bool hex;                             // read from Intel HEX: the real lengths, no pad bytes
};

// Loads im->stream, open on an F-Binary file. With a log (not null) the
// segments have their real lengths, as segment_log_walk gives them. Returns
// FBINARY_FAULT_NONE, or what went wrong, also in *problem and *failure.
fbinary_fault image_load(image *im, FILE *log, fbinary_problem *problem, std::string *failure);

// As image_load, but reads stream once, from where it stands, keeping the data
// in im->memory; im->stream is left null.
fbinary_fault image_load_once(image *im, FILE *stream, FILE *log, fbinary_problem *problem, std::string *failure);

// Against the image of a HEX file, whose lengths are the real ones: the last
// byte of a segment of im that may be a pad (0xFF, counted as data) is taken
// for one, and dropped, where hex has a segment of one byte less at the same
// address, as the converter's log would show it, or where hex has no byte at
// that address. Then the pieces are made again. False on a read error.
bool image_drop_pads(image *im, const image &hex);

// Where writing the segments in file order leaves whose bytes: sorted by
// address and disjoint, a later segment's bytes replacing an earlier one's.
std::vector<image_piece> image_visible(const std::vector<image_segment> &segments);

// Reads n bytes at a file offset of the loaded stream, or of memory. False on a read error
// or a file that has become shorter since it was loaded.
bool image_read(image *im, uint64_t offset, uint8_t *data, size_t n);
