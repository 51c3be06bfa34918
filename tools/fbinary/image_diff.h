// Two loaded images compared by address.
//
// Prints, sorted by address, one line per range of addresses defined only in
// A, only in B, or in both with different bytes (first and last address,
// byte count, and the bytes themselves for a range of up to 8); with
// `segments` also the segments whose address and length only one file has;
// then the summary.
#pragma once

#include <cstdio>

#include "image.h"

enum diff_result {
    DIFF_SAME = 0,
    DIFF_DIFFERENT,
    DIFF_UNREADABLE,  // a read of *unreadable failed
    DIFF_CUT,         // writing to out failed
};

diff_result image_diff(image *a, image *b, bool segments, FILE *out, image **unreadable);
