// msvcrt.dll's stderr is one fixed stream that Vantorel.dll and kestrin.exe
// share, and it cannot be pointed at another. A pipe on descriptor 2 with a
// thread that forwards it would hide standard error's file from the
// library's check of the output, and a run killed between a write and its
// forwarding would lose the line. So the DLL's own calls of msvcrt's write
// functions are bent, in its import table, through functions that call the
// real one first, unchanged and at once, and then keep a copy of what went
// to stderr.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "capture_windows.h"
#include "failure.h"

namespace {

using vfprintf_function = int(__cdecl *)(FILE *, const char *, va_list);
using fputs_function = int(__cdecl *)(const char *, FILE *);
using fputc_function = int(__cdecl *)(int, FILE *);
using fwrite_function = size_t(__cdecl *)(const void *, size_t, size_t, FILE *);
using vsnprintf_function = int(__cdecl *)(char *, size_t, const char *, va_list);

vfprintf_function real_vfprintf = nullptr;
fputs_function real_fputs = nullptr;
fputc_function real_fputc = nullptr;
fwrite_function real_fwrite = nullptr;
// msvcrt's own formatter, so that the copy is exactly what vfprintf wrote.
vsnprintf_function real_vsnprintf = nullptr;

int __cdecl keep_vfprintf(FILE *stream, const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int written = real_vfprintf(stream, format, args);
    if (stream == stderr && written > 0) {
        static char text[1 << 16];
        const int n = real_vsnprintf(text, sizeof text, format, again);
        if (n >= 0) {
            failure_keep(text, static_cast<size_t>(n));
        } else {
            // Cut: the line's start tells what it is; its end stays an end.
            failure_keep(text, sizeof text);
            const size_t length = std::strlen(format);
            if (length > 0 && format[length - 1] == '\n') failure_keep("\n", 1);
        }
    }
    va_end(again);
    return written;
}

int __cdecl keep_fputs(const char *text, FILE *stream) {
    const int result = real_fputs(text, stream);
    if (stream == stderr && result >= 0) failure_keep(text, std::strlen(text));
    return result;
}

int __cdecl keep_fputc(int c, FILE *stream) {
    const int result = real_fputc(c, stream);
    if (stream == stderr && result != EOF) {
        const char one = static_cast<char>(c);
        failure_keep(&one, 1);
    }
    return result;
}

size_t __cdecl keep_fwrite(const void *data, size_t size, size_t count, FILE *stream) {
    const size_t result = real_fwrite(data, size, count, stream);
    if (stream == stderr) failure_keep(static_cast<const char *>(data), result * size);
    return result;
}

template <typename Function>
Function found(HMODULE module, const char *name) {
    // Through void(*)(), the one cast between function types GCC lets pass.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void bend(ULONG_PTR *slot, ULONG_PTR to) {
    DWORD was = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return;
    *slot = to;
    VirtualProtect(slot, sizeof *slot, was, &was);
}

}  // namespace

bool capture_library_errors(HMODULE dll) {
    const HMODULE runtime = GetModuleHandleA("msvcrt.dll");
    if (runtime == nullptr) return false;
    real_vfprintf = found<vfprintf_function>(runtime, "vfprintf");
    real_fputs = found<fputs_function>(runtime, "fputs");
    real_fputc = found<fputc_function>(runtime, "fputc");
    real_fwrite = found<fwrite_function>(runtime, "fwrite");
    real_vsnprintf = found<vsnprintf_function>(runtime, "_vsnprintf");
    if (!real_vfprintf || !real_fputs || !real_fputc || !real_fwrite || !real_vsnprintf) return false;
    const struct {
        ULONG_PTR real, ours;
    } bends[] = {
        {reinterpret_cast<ULONG_PTR>(real_vfprintf), reinterpret_cast<ULONG_PTR>(keep_vfprintf)},
        {reinterpret_cast<ULONG_PTR>(real_fputs), reinterpret_cast<ULONG_PTR>(keep_fputs)},
        {reinterpret_cast<ULONG_PTR>(real_fputc), reinterpret_cast<ULONG_PTR>(keep_fputc)},
        {reinterpret_cast<ULONG_PTR>(real_fwrite), reinterpret_cast<ULONG_PTR>(keep_fwrite)},
    };
    // Every slot of the import table that holds one of the functions, found
    // by its address, whatever name or ordinal imported it.
    auto *const base = reinterpret_cast<unsigned char *>(dll);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    int bent = 0;
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
        for (auto *slot = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk); slot->u1.Function != 0; ++slot) {
            for (const auto &b : bends) {
                if (slot->u1.Function != b.real) continue;
                bend(reinterpret_cast<ULONG_PTR *>(&slot->u1.Function), b.ours);
                ++bent;
            }
        }
    }
    return bent > 0;
}
