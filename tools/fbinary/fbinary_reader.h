// Reading F-Binary files of any origin, one bounded chunk at a time.
//
// Nothing in the file is trusted: a head is checked before its data is read,
// the data is read in chunks of at most FBINARY_CHUNK bytes, and no memory is
// allocated, so a hostile file costs no more than a well-formed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vantorel_tools_support.h"

inline constexpr size_t FBINARY_CHUNK = 4096;

// What is wrong with a file, in the order the reader finds it.
enum fbinary_fault {
    FBINARY_FAULT_NONE = 0,
    FBINARY_FAULT_SHORT_HEAD,   // the file ends inside a head
    FBINARY_FAULT_HEADER_WORD,  // a head's first word is not 1
    FBINARY_FAULT_ODD_LENGTH,   // a Length that is odd
    FBINARY_FAULT_EMPTY,        // a Length of 0: no writer makes one, and HEX cannot keep it
    FBINARY_FAULT_PAST_TOP,     // data (not a lone 0xFF pad) past address 0xFFFFFFFF
    FBINARY_FAULT_PAST_END,     // a record's data runs past the end of the file
    FBINARY_FAULT_READ,         // the stream reported a read error
    FBINARY_FAULT_STOPPED,      // a callback stopped the walk, for a reason of its own
};

// A record as the walk finds it: its head, as stored, and where it lies.
struct fbinary_record {
    uint64_t number;       // from 0, in file order
    uint64_t offset;       // file offset of the head
    fbinary_head head;     // its length: the data and the pad byte, if any
    uint32_t data_length;  // the bytes the data call receives: length, less a
                           // pad past address 0xffffffff (or, through a log,
                           // the pad of an odd real length)
};

// Where and why reading stopped early.
struct fbinary_problem {
    fbinary_fault fault;
    fbinary_record record;  // the record at fault (number and offset always set)
    uint64_t got;           // bytes of its head or data present before the end
};

// What the walk calls; either may be null. Returning false stops the walk.
struct fbinary_calls {
    // Once per well-formed head, before its data.
    bool (*head)(void *context, const fbinary_record *record);
    // Consecutive chunks of the record's Length bytes; `at` is the index of
    // data[0] within the record. Only bytes at addresses up to 0xFFFFFFFF.
    bool (*data)(void *context, const fbinary_record *record, uint64_t at, const uint8_t *data, size_t n);
};

// Reads stream from its current position to its end. Returns
// FBINARY_FAULT_NONE when the whole file is well formed and every call
// returned true; otherwise the fault, also kept in *problem.
fbinary_fault fbinary_walk(FILE *stream, const fbinary_calls *calls, void *context, fbinary_problem *problem);

// One line naming the segment, its file offset and the fault.
std::string fbinary_describe(const fbinary_problem &problem);
