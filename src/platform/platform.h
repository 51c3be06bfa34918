// What the conversion needs from the operating system beyond the C library.
#pragma once

#include <cstdio>

// The diagnostic log, relative to the current directory, with the system's
// directory separator.
extern const char platform_log_path[];

// Hands one log message to an attached debugger.
void platform_debug_text(const char *text);

// True when path names the regular file that input is open on, by whatever
// name or link.
bool platform_same_file(FILE *input, const char *path);
