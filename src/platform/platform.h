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

// Asks for large pages behind a large buffer, so that filling it takes a few
// page faults instead of one per 4 KiB; a hint only, which a system may ignore.
void platform_prefer_large_pages(void *data, size_t size);
