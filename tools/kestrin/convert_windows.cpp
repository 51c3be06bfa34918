// Vantorel.dll is loaded only when a conversion is asked for, so --help and
// --version work without it, and a missing DLL or export is reported instead
// of ending in the system's loader error.
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "convert.h"
#include "vantorel.h"

namespace {

using hexmain32_function = int32_t(__stdcall *)(const char *, const char *);
static_assert(std::is_same_v<hexmain32_function, decltype(&hexmain32)>,
              "the header declares hexmain32 with another type");

const char dll_name[] = "Vantorel.dll";
const char export_name[] = "_hexmain32@8";

}  // namespace

int convert(const char *in, const char *out) {
    const HMODULE dll = LoadLibraryA(dll_name);
    if (dll == nullptr) {
        std::fprintf(stderr, "ERROR: Cannot load %s (Windows error %lu)\n", dll_name, GetLastError());
        return 1;
    }
    const FARPROC found = GetProcAddress(dll, export_name);
    if (found == nullptr) {
        std::fprintf(stderr, "ERROR: %s has no function %s (Windows error %lu)\n", dll_name, export_name,
                     GetLastError());
        FreeLibrary(dll);
        return 1;
    }
    // Through void(*)(), the one cast between function types GCC lets pass.
    const auto hexmain32_entry = reinterpret_cast<hexmain32_function>(reinterpret_cast<void (*)()>(found));
    hexmain32_entry(in, out);
    return 0;
}
