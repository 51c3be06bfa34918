/* A host built the way an MSVC project builds one, with no C runtime: it
 * knows the library through its header and Vantorel.lib only. It converts
 * in.hex into out.fbin in the current directory and exits with the byte
 * count hexmain32 returned. */
#include "vantorel.h"

/* The Windows API calling convention; 64-bit Windows has only one. */
#ifdef _WIN64
#define HOST_API
#else
#define HOST_API __stdcall
#endif

__declspec(dllimport) void HOST_API ExitProcess(unsigned int code);

void HOST_API host_start(void) {
    ExitProcess((unsigned int)hexmain32("in.hex", "out.fbin"));
}
