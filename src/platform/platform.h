// What the conversion needs from the operating system beyond the C library.
#pragma once

#include <cstdio>

// The diagnostic log, relative to the current directory, with the system's
// directory separator.
extern const char platform_log_path[];

// Hands one log message to an attached debugger.
void platform_debug_text(const char *text);

// Opens path as fopen(path, mode) does for mode "w" or "w+b": created if
// missing, in text or binary mode, for update with "+". What the file holds
// stays until platform_empty, so that what was actually opened can be checked
// before anything is lost.
FILE *platform_open_unemptied(const char *path, const char *mode);

// Empties a file that platform_open_unemptied opened. A device or a pipe,
// which has nothing to empty, stays as it is.
void platform_empty(FILE *file);

// True when both streams are open on the same regular file or pipe, by
// whatever names or links they were opened.
bool platform_same_file(FILE *opened, FILE *other);

// True when path names the regular file or pipe that opened is open on.
bool platform_names_file(const char *path, FILE *opened);

// Asks for large pages behind a large buffer, so that filling it takes a few
// page faults instead of one per 4 KiB; a hint only, which a system may ignore.
void platform_prefer_large_pages(void *data, size_t size);
