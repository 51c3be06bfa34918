// kestrin's own line after the library's, in the form GNU tools use: the
// file as given, the line at fault and the reason in words
// (kestrin: bad.hex:3: checksum mismatch), or the system's reason for a
// file that cannot be opened or created. The library ends the process
// itself on a failure, so the line is written at exit, from a copy of what
// the library wrote on standard error.
#pragma once

#include <cstddef>

// Adds text that has already gone to standard error to the copy. Keeps the
// last part when there is more than the copy holds; allocates nothing, as
// memory may have run out.
void failure_keep(const char *text, size_t size);

// From now on, an exit during the conversion of in to out (as the user gave
// them; the paths as the library opens them, which differ for -) ends with
// kestrin's line for the library's last lines, written through write_line,
// when they have one.
void failure_watch(const char *in, const char *in_path, const char *out, const char *out_path,
                   void (*write_line)(const char *text, size_t size));

// The conversion returned: the exit that follows is no failure of it.
void failure_converted();
