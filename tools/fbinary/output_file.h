// The OUT of to-ihex: created or emptied like any output, but never written
// through a symbolic link, and removed after a failure only when this command
// created it, so that a file or link of someone else's is never deleted.
#pragma once

#include <cstdio>

struct output_file {
    FILE *stream;
    const char *path;  // null for standard output
    bool created;      // no file was there before
};

enum output_open_result {
    OUTPUT_OPENED = 0,
    OUTPUT_SYMLINK,    // path names a symbolic link
    OUTPUT_FAILED,     // errno tells why
};

// Opens path for writing in binary mode; a null path means standard output.
output_open_result output_open(output_file *out, const char *path);

// Flushes and closes; true when every byte reached the file.
bool output_close(output_file *out);

// After output_close of a failed conversion: removes the file if this command
// created it. Returns false when a file of the user's stays, incomplete.
bool output_discard(const output_file *out);
