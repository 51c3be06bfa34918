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

struct segment_log_entry {
    uint64_t number;
    uint32_t address;
    uint32_t length;
};

// Reads up to the next segment line. Returns false at the end of the log.
bool segment_log_next(FILE *log, segment_log_entry *entry);
