// Vantorel.dll is loaded only when a conversion is asked for, so --help and
// --version work without it, and a missing DLL or export is reported instead
// of ending in the system's loader error. It is loaded from kestrin.exe's own
// folder only: a DLL of that name in the current directory or on the path is
// never run.
#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "capture_windows.h"
#include "convert.h"
#include "vantorel.h"

namespace {

using hexmain32_function = int32_t(VANTOREL_CALL *)(const char *, const char *);
static_assert(std::is_same_v<hexmain32_function, decltype(&hexmain32)>,
              "the header declares hexmain32 with another type");

const char dll_name[] = "Vantorel.dll";
// The 64-bit DLL exports this name too, as a second name of hexmain32.
const char export_name[] = "_hexmain32@8";

// The full path of the DLL beside kestrin.exe, or "" with the system's error
// set. Wide characters, so that no folder name is lost to a code page; a path
// too long for the classic limit gets the prefix that lifts it.
std::wstring dll_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 0x8000) return L"";  // longer than any path the system takes
        path.resize(path.size() * 2);
    }
    const size_t folder_end = path.find_last_of(L"\\/");
    if (folder_end == std::wstring::npos) return L"";
    path.resize(folder_end + 1);
    path.append(dll_name, dll_name + sizeof dll_name - 1);  // ASCII, the same in wide characters
    if (path.size() >= MAX_PATH && path.compare(0, 2, L"\\\\") != 0) path = L"\\\\?\\" + path;
    return path;
}

}  // namespace

int convert(const char *in, const char *out) {
    const std::wstring path = dll_path();
    const HMODULE dll = path.empty() ? nullptr : LoadLibraryW(path.c_str());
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
    capture_library_errors(dll);
    hexmain32_entry(in, out);
    return 0;
}
