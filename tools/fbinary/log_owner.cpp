#include "log_owner.h"

#include <cstdint>
#include <cstring>

#include "fbinary_texts.h"
#include "vantorel_tools_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
bool is_separator(char c) {
    return c == '/' || c == '\\';
}
bool is_absolute(const std::string &path) {
    // A drive-relative "C:name" is taken as it is.
    return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == ':');
}
#else
bool is_separator(char c) {
    return c == '/';
}
bool is_absolute(const std::string &path) {
    return !path.empty() && path[0] == '/';
}
#endif

// The last modification, in the system's units from its epoch.
bool modified(FILE *stream, uint64_t *seconds, uint64_t *fraction) {
#ifdef _WIN32
    FILETIME written{};
    if (!GetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), nullptr, nullptr, &written))
        return false;
    *seconds = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    *fraction = 0;
#else
    struct stat s {};
    if (fstat(fileno(stream), &s) != 0) return false;
    *seconds = static_cast<uint64_t>(s.st_mtim.tv_sec);
    *fraction = static_cast<uint64_t>(s.st_mtim.tv_nsec);
#endif
    return true;
}

bool older(FILE *a, FILE *b) {
    uint64_t a_seconds, a_fraction, b_seconds, b_fraction;
    // A time that cannot be read proves nothing either way.
    if (!modified(a, &a_seconds, &a_fraction) || !modified(b, &b_seconds, &b_fraction)) return false;
    return a_seconds < b_seconds || (a_seconds == b_seconds && a_fraction < b_fraction);
}

}  // namespace

std::string log_owner_path(const char *log_path, const std::string &wrote) {
    if (is_absolute(wrote)) return wrote;
    size_t end = std::strlen(log_path);
    while (end > 0 && !is_separator(log_path[end - 1])) --end;
#ifdef _WIN32
    if (end == 0 && std::strlen(log_path) >= 2 && log_path[1] == ':') end = 2;
#endif
    // The log's directory, then "..": the one that held it, however it was
    // reached.
    return std::string(log_path, end) + "../" + wrote;
}

bool log_owner_check(const char *log_path, FILE *log, const std::string &wrote, FILE *image, const char *image_path,
                     std::string *failure) {
    const std::string named = log_owner_path(log_path, wrote);
    if (!platform_names_file(named.c_str(), image)) {
        *failure = fbinary_text(FAULT_OTHER_FILE, wrote.c_str());
        if (named != wrote) *failure += fbinary_text(FAULT_OTHER_FILE_FROM_HERE, named.c_str());
        *failure += fbinary_text(FAULT_OTHER_FILE_NOT, image_path);
        return false;
    }
    if (older(log, image)) {
        // The converter closes the file before it writes the "Wrote" line.
        *failure = fbinary_text(FAULT_OLDER, image_path);
        return false;
    }
    return true;
}
