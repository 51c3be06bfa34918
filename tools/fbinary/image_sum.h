// CRC-32 checksums of a loaded image: one line per segment (number,
// address, length, CRC of its data bytes) and the CRC of the whole image: the
// bytes of every visible address in ascending order, gaps skipped, a later
// segment's bytes replacing an earlier one's.
#pragma once

#include <cstdio>

#include "image.h"

enum sum_result {
    SUM_DONE = 0,
    SUM_UNREADABLE,  // a read of the file failed
    SUM_CUT,         // writing to out failed
};

sum_result image_sum(image *im, FILE *out);
