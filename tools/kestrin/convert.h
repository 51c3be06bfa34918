// The conversion itself, as the platform reaches the library.
#pragma once

// Converts in to out with the library's hexmain32 and returns the exit
// status. hexmain32 ends the process itself when the conversion fails.
int convert(const char *in, const char *out);
