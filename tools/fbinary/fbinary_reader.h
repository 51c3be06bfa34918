// Reading F-Binary files of any origin, one bounded chunk at a time.
//
// A file is segment records back to back: a 12-byte little-endian head (the
// word 1, the start address, the length rounded up to even), then Length
// bytes. Nothing in the file is trusted: a head is checked before its data is
// read, the data is read in chunks of at most FBINARY_CHUNK bytes, and no
// memory is allocated, so a hostile file costs no more than a well-formed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr size_t FBINARY_HEAD_BYTES = 12;
inline constexpr size_t FBINARY_CHUNK = 4096;

// What is wrong with a file, in the order the reader finds it.
enum fbinary_fault {
    FBINARY_FAULT_NONE = 0,
    FBINARY_FAULT_SHORT_HEAD,   // the file ends inside a head
    FBINARY_FAULT_HEADER_WORD,  // a head's first word is not 1
    FBINARY_FAULT_ODD_LENGTH,   // a Length that is odd
    FBINARY_FAULT_PAST_END,     // a record's data runs past the end of the file
    FBINARY_FAULT_PAST_TOP,     // data (not a lone 0xFF pad) past address 0xFFFFFFFF
    FBINARY_FAULT_READ,         // the stream reported a read error
};

struct fbinary_head {
    uint64_t number;   // from 0, in file order
    uint64_t offset;   // file offset of the head
    uint32_t header;
    uint32_t address;
    uint32_t length;   // as stored: the data and the pad byte, if any
};

// Where and why reading stopped early.
struct fbinary_problem {
    fbinary_fault fault;
    fbinary_head head;  // the record at fault (number and offset always set)
    uint64_t got;       // bytes of that head or data present before the end
};

// Called once per well-formed head, before its data.
// Returning false stops the walk (the caller reports its own reason).
struct fbinary_visitor {
    virtual ~fbinary_visitor() = default;
    virtual bool head(const fbinary_head &head) = 0;
    // Consecutive chunks of the record's Length bytes; `at` is the index of
    // data[0] within the record. Only bytes at addresses up to 0xFFFFFFFF.
    virtual bool data(const fbinary_head &head, uint64_t at, const uint8_t *data, size_t n) = 0;
    // After the last chunk of a record.
    virtual bool end(const fbinary_head &head) = 0;
};

// Reads stream from its current position to its end. Returns true when the
// whole file is well formed and every visitor call returned true; otherwise
// false with *problem describing a malformation (FBINARY_FAULT_NONE when the
// visitor stopped the walk).
bool fbinary_walk(FILE *stream, fbinary_visitor &visitor, fbinary_problem *problem);

// One line naming the segment, its file offset and the fault.
std::string fbinary_describe(const fbinary_problem &problem);
