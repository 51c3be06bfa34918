#include "windows_arguments.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// msvcrt.dll splits the wide command line by the rules of the narrow one.
struct startup_info {
    int new_mode;
};
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int expand_wildcards, startup_info *info);

namespace {

// The argument in the ANSI code page; false when a character has no exact
// form there. A UTF-8 code page has one for every character but a lone
// surrogate, and takes neither the flag nor the question about the default
// character.
bool to_ansi(const wchar_t *wide, std::string *narrow) {
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL *asked = utf8 ? nullptr : &defaulted;
    const int n = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, asked);
    if (n <= 0 || defaulted) return false;
    narrow->assign(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, wide, -1, narrow->data(), n, nullptr, asked) != n || defaulted) return false;
    narrow->pop_back();  // the terminating NUL, which std::string keeps anyway
    return true;
}

}  // namespace

bool windows_arguments(int *argc, char ***argv, const char *lead) {
    int count = 0;
    wchar_t **wide = nullptr;
    wchar_t **environment = nullptr;
    startup_info info{0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &info) != 0 || wide == nullptr) {
        std::fprintf(stderr, "%s list cannot be read (out of memory)\n", lead);
        return false;
    }
    // For the rest of the process, as the runtime's own arguments are. The
    // count is the wide line's too: a look-alike of a quotation mark would
    // have split the narrow one elsewhere.
    static std::vector<std::string> narrow;
    static std::vector<char *> pointers;
    narrow.assign(static_cast<size_t>(count), std::string());
    pointers.assign(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<size_t>(i);
        const bool exact = to_ansi(wide[i], &narrow[k]);
        pointers[k] = narrow[k].data();
        if (exact) continue;
        if (i == 0) {
            // The program's own path opens nothing: the runtime's form of it stays.
            if (*argc > 0) pointers[0] = (*argv)[0];
            continue;
        }
        std::fprintf(stderr, "%s %d has a character that the system's code page lacks\n", lead, i);
        return false;
    }
    *argc = count;
    *argv = pointers.data();
    return true;
}
