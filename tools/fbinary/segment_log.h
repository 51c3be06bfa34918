// The real segment lengths from a conversion's log.
//
// An F-Binary head stores the length rounded up to even, so the file alone
// cannot tell whether the last byte of a record is data or the 0xFF pad; nor,
// having no trailer, whether it ends where its writer stopped. The log that
// wrote the file has one "[Segment][n]: 0xADDRESS, 0xLENGTH (K kB)
// offset=0xOFFSET" line per segment with the real length, and, when the
// conversion finished, a "Read N bytes (K kB)" and a "Wrote PATH" line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fbinary_reader.h"

// Reads the whole log from its start: every segment line as the converter
// writes it, then the closing "Read" line with the sum of their lengths and
// the "Wrote" line. Returns true with the path that the "Wrote" line names in
// *wrote; false with a one-line *failure.
bool segment_log_finished(FILE *log, std::string *wrote, std::string *failure);

// Walks stream as fbinary_walk does, but with a log (when log is not null,
// and read from its start) the calls see each segment with the real length
// as its data_length and receive no pad byte. A file that does not fit the
// log (a missing, extra or other segment, or a pad byte that is not 0xFF)
// stops the walk with FBINARY_FAULT_STOPPED and a one-line *failure about the
// file; a call that stops the walk leaves *failure empty.
fbinary_fault segment_log_walk(FILE *stream, FILE *log, const fbinary_calls *calls, void *context,
                               fbinary_problem *problem, std::string *failure);
