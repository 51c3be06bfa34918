// The process that kestrin runs in, made safe before anything else happens.
#pragma once

// Gives each closed standard descriptor (0 to 2) the null device, so that no
// file opened later takes its number and receives progress or error lines;
// on POSIX also ignores SIGPIPE, so that a reader of the progress lines that
// goes away early does not end the conversion. False when that fails.
bool process_prepare();

// Gives standard output a large buffer when it is a file or a pipe: a
// conversion writes a short line per address record and per segment, and a
// large buffer saves most of the system calls. A terminal keeps its own.
void process_buffer_output();
