// The real segment lengths from a conversion's log.
//
// An F-Binary head stores the length rounded up to even, so the file alone
// cannot tell whether the last byte of a record is data or the 0xFF pad. The
// log that wrote the file has one "[Segment][n]: 0xADDRESS, 0xLENGTH ..." line
// per segment with the real length; it is read one line at a time, in step
// with the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fbinary_reader.h"

struct segment_log_entry {
    uint64_t number;
    uint32_t address;
    uint32_t length;
};

// Reads up to the next segment line. Returns false at the end of the log.
bool segment_log_next(FILE *log, segment_log_entry *entry);

// Walks stream as fbinary_walk does, but with a log (when log is not null)
// the calls see each segment with the real length as its data_length and
// receive no pad byte. A log that does not fit the file (a missing, extra or
// other segment, or a pad byte that is not 0xFF) stops the walk with
// FBINARY_FAULT_STOPPED and a one-line *failure; a call that stops the walk
// leaves *failure empty.
fbinary_fault segment_log_walk(FILE *stream, FILE *log, const fbinary_calls *calls, void *context,
                               fbinary_problem *problem, std::string *failure);
