/*
 * Calls hexmain32 directly and returns 0, since a failed conversion never returns here.
 */
#include "convert.h"
#include "vantorel.h"

int convert(const char *in, const char *out) {
    hexmain32(in, out);
    return 0;
}
