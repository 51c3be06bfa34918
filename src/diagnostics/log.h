// The diagnostic log: a file under the current directory, each message also
// handed to an attached debugger.
#pragma once

#include <cstddef>
#include <cstdio>

struct replacement;

// Opens and empties the log file, once no other conversion holds it. A log
// that is not a regular file, or is the input file in or the output file out
// by any name or link, is refused before anything is emptied: the result is
// then the end of the ERROR line ("is the input file"), otherwise null.
// Without the log directory, messages reach the debugger alone.
const char *log_open(const char *in, const char *out);

// Refuses, as log_open does, an output that proves to be the log once open
// (put there after the log was opened).
const char *log_refuse_output(const replacement *output);

// printf-style; a message is cut to 255 characters.
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A message already built: length characters (at most 255) at text, then a NUL.
void log_text(const char *text, size_t length);

void log_close();

// In a child of fork: lets go of the parent's log without writing its text.
void log_forget();
