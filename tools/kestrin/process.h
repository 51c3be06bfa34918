// The process that kestrin runs in, made safe before anything else happens,
// and where the library's standard streams lead.
#pragma once

// Gives each closed standard descriptor (0 to 2) the null device, so that no
// file opened later takes its number and receives progress or error lines
// (an output of - into a closed standard output is refused later);
// on POSIX also ignores SIGPIPE, so that a reader of the progress lines that
// goes away early does not end the conversion. False when that fails.
bool process_prepare();

// Gives standard output a large buffer when it is a file or a pipe: a
// conversion writes a short line per address record and per segment, and a
// large buffer saves most of the system calls. A terminal keeps its own.
// Where the runtime can, its calls also skip the stream's lock: kestrin has
// one thread, and its signal handlers use no stdio.
void process_buffer_output();

// Sends the progress lines to the null device. False, with an ERROR line,
// when it cannot be opened.
bool process_silence_progress();

// The path by which the library opens standard input, or nullptr, with an
// ERROR line, where there is none.
const char *process_standard_input();

// Makes standard output the conversion's output and silences the progress
// lines, so that it carries the F-Binary bytes alone. Returns the path by
// which the library opens it, or nullptr, with an ERROR line, where there is
// none (standard output was closed) or where the library's emptying would
// lose data already written there.
const char *process_standard_output();

// The descriptor that carries the bytes of - when it is a regular file (one
// that process_standard_output found empty), else -1.
int process_standard_output_file();

// After a conversion into process_standard_output's path: leaves standard
// output's position after the bytes, as writing through it would have, so
// that whatever writes to it next follows them.
void process_standard_output_written();

// From now on, a conversion of in into out that fails (the library ends the
// process) ends with kestrin's own line after the library's (see
// failure.h); in and out as given, the paths as the library opens them.
// Where the library's standard error cannot be followed, nothing is added.
void process_explain_failure(const char *in, const char *in_path, const char *out, const char *out_path);
