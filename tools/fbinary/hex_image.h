// The image of an Intel HEX file as the converter reads it: its own loop,
// its own rules, the segments it would write, with their real lengths.
#pragma once

#include <cstdio>
#include <string>

#include "image.h"

// Whether stream, open and not yet read, holds Intel HEX: its first line
// starts with ':', which no F-Binary file does (its first byte is that of
// the header word 1). Leaves stream where it was.
bool hex_image_is_hex(FILE *stream);

// Reads stream (open for reading as the converter opens its input) through
// the converter's loop into im: the segments it would write, each with its
// stored length (rounded up to even) and its real length, and with
// keep_data their bytes in im->memory. The loop prints nothing of its own.
// A conversion that cannot go on (a segment past its limit, or no memory for
// one) ends the process with exit_status after one line on standard error
// that names path. Returns
// false where the converter fails, after one line on standard error:
// "fbinary: PATH:LINE: reason", the line as the converter counts it and the
// reason in its words.
bool hex_image_load(image *im, FILE *stream, bool keep_data, const char *path, int exit_status);
