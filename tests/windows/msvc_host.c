/* A host built the way an MSVC project builds one, with no C runtime: it
 * knows the library through its header and Vantorel.lib only. It converts
 * in.hex into out.fbin in the current directory and exits with the byte
 * count hexmain32 returned. */
#include "vantorel.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall host_start(void) {
    ExitProcess((unsigned int)hexmain32("in.hex", "out.fbin"));
}
