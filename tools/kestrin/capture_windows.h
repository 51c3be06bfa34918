// A copy of what Vantorel.dll writes on standard error, for kestrin's own
// line (failure.h).
#pragma once

#include <windows.h>

// Bends the loaded DLL's calls of msvcrt's stream writes so that what goes
// to stderr is also kept; false when none could be.
bool capture_library_errors(HMODULE dll);
