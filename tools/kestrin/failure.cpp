#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vantorel_tools_support.h"

namespace {

// The library's lines of a failure are few; a copy of 256 KiB holds them
// even with the longest argument Linux passes (128 KiB) in one of them.
char kept[1 << 18];
size_t kept_size = 0;

// Room for a path, more than any system takes (Windows: 32767 characters).
constexpr size_t path_room = 1 << 15;

struct watched_conversion {
    const char *in = nullptr;       // as given, for the line
    const char *in_path = nullptr;  // as the library opens it
    const char *out = nullptr;
    const char *out_path = nullptr;
    void (*write_line)(const char *, size_t) = nullptr;
    bool converting = false;
};
watched_conversion watched;

#ifdef _WIN32
constexpr bool backslash_separates = true;
constexpr int directory_writable = W_OK;  // msvcrt refuses to be asked for execute rights
#else
constexpr bool backslash_separates = false;
constexpr int directory_writable = W_OK | X_OK;  // add a name, and reach it
#endif

bool starts_with(const char *text, size_t size, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return size >= n && std::memcmp(text, prefix, n) == 0;
}

// The number at text, up to end; false unless digits (after an optional
// minus) fill it all.
bool read_number(const char *text, const char *end, long long *value) {
    bool negative = text < end && *text == '-';
    if (negative) ++text;
    if (text == end || end - text > 12) return false;
    long long n = 0;
    for (; text < end; ++text) {
        if (*text < '0' || *text > '9') return false;
        n = n * 10 + (*text - '0');
    }
    *value = negative ? -n : n;
    return true;
}

// The directory that holds path's last name, into dir.
bool directory_of(const char *path, char *dir, size_t size) {
    const char *last = nullptr;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || (*p == '\\' && backslash_separates)) last = p;
    if (last == nullptr) {
        std::strcpy(dir, ".");
        return true;
    }
    const size_t length = last == path ? 1 : static_cast<size_t>(last - path);
    if (length >= size) return false;
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

// Why opening path for reading fails, found again without opening anything
// that could notice (a FIFO's writer, a device): 0 when it cannot be told.
int open_errno(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
#ifndef _WIN32
    if (S_ISSOCK(st.st_mode)) return ENXIO;  // what open gives for a socket
#endif
    if (access(path, R_OK) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return 0;
#ifdef _WIN32
    const int fd = _open(path, _O_RDONLY);
#else
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
#endif
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// Why no output can be made at path, found without making one: 0 when it
// cannot be told.
int create_errno(const char *path, int links_left = 1) {
    struct stat st {};
#ifndef _WIN32
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && stat(path, &st) != 0) {
        if (errno != ENOENT || links_left == 0) return errno;
        // A dangling link: its file is made where it points.
        static char target[path_room];
        static char dir[path_room];
        const ssize_t n = readlink(path, target, sizeof target - 1);
        if (n <= 0) return 0;
        target[n] = '\0';
        if (target[0] != '/' && directory_of(path, dir, sizeof dir)) {
            static char joined[path_room];
            if (static_cast<size_t>(std::snprintf(joined, sizeof joined, "%s/%s", dir, target)) >= sizeof joined)
                return ENAMETOOLONG;
            std::strcpy(target, joined);
        }
        return create_errno(target, links_left - 1);
    }
#else
    (void)links_left;
#endif
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
#ifndef _WIN32
        if (S_ISSOCK(st.st_mode)) return ENXIO;
#endif
        return access(path, W_OK) != 0 ? errno : 0;
    }
    if (errno != ENOENT) return errno;
    static char dir[path_room];
    if (!directory_of(path, dir, sizeof dir)) return ENAMETOOLONG;
    if (stat(dir, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return access(dir, directory_writable) != 0 ? errno : 0;
}

// ENOSPC where the output surely met a full device or disk, else 0: the
// cause of a failed write is gone by the time the library has ended.
int write_errno(const char *path) {
#ifdef _WIN32
    (void)path;
    return 0;
#else
    struct stat st {};
    const bool exists = stat(path, &st) == 0;
    // /dev/full, whose every write fails so.
    if (exists && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 7) return ENOSPC;
    if (exists && !S_ISREG(st.st_mode)) return 0;
    static char dir[path_room];
    struct statvfs fs {};
    if (!directory_of(path, dir, sizeof dir) || statvfs(dir, &fs) != 0) return 0;
    // Even with the new file removed, not a block is free.
    return (geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0 ? ENOSPC : 0;
#endif
}

// kestrin: NAME: WHAT, or kestrin: NAME:LINE: WHAT.
void write_line(const char *name, long long line, const char *what) {
    static char text[(1 << 17) + 512];
    int n = line > 0 ? std::snprintf(text, sizeof text, "kestrin: %s:%lld: %s\n", name, line, what)
                     : std::snprintf(text, sizeof text, "kestrin: %s: %s\n", name, what);
    if (n <= 0) return;
    if (static_cast<size_t>(n) >= sizeof text) n = static_cast<int>(sizeof text - 1);
    watched.write_line(text, static_cast<size_t>(n));
}

// Whether the copy ends with the line what + path: a path may hold line
// ends of its own.
bool ends_with_line(const char *what, const char *path) {
    const size_t what_size = std::strlen(what);
    const size_t path_size = std::strlen(path);
    const size_t size = what_size + path_size + 1;
    if (kept_size < size) return false;
    const char *line = kept + kept_size - size;
    return (line == kept || line[-1] == '\n') && std::memcmp(line, what, what_size) == 0 &&
           std::memcmp(line + what_size, path, path_size) == 0 && line[size - 1] == '\n';
}

void explain_at_exit() {
    if (!watched.converting) return;
    if (ends_with_line(ERROR_OPEN_INPUT, watched.in_path)) {
        const int err = open_errno(watched.in_path);
        write_line(watched.in, 0, err != 0 ? std::strerror(err) : "cannot be opened");
        return;
    }
    if (ends_with_line(ERROR_CREATE_OUTPUT, watched.out_path)) {
        const int err = create_errno(watched.out_path);
        write_line(watched.out, 0, err != 0 ? std::strerror(err) : "cannot be created");
        return;
    }
    if (ends_with_line(ERROR_WRITE_OUTPUT, watched.out_path)) {
        const int err = write_errno(watched.out_path);
        write_line(watched.out, 0, err != 0 ? std::strerror(err) : "write failed");
        return;
    }
    // The last line and the one before it, without their line ends.
    const char *end = kept + kept_size;
    while (end > kept && (end[-1] == '\n' || end[-1] == '\r')) --end;
    const char *last = end;
    while (last > kept && last[-1] != '\n') --last;
    const char *before_end = last;
    while (before_end > kept && (before_end[-1] == '\n' || before_end[-1] == '\r')) --before_end;
    const char *before = before_end;
    while (before > kept && before[-1] != '\n') --before;
    const size_t size = static_cast<size_t>(end - last);

    const char failed[] = ERROR_FAILED;
    long long code = 0;
    if (starts_with(last, size, failed) && read_number(last + sizeof failed - 1, end, &code)) {
        const size_t before_size = static_cast<size_t>(before_end - before);
        const char *number = nullptr;
        for (const char *prefix : {ERROR_AT_LINE, ERROR_AFTER_LINE})
            if (starts_with(before, before_size, prefix)) number = before + std::strlen(prefix);
        const char *colon =
            number == nullptr ? nullptr : static_cast<const char *>(std::memchr(number, ':', before_end - number));
        long long line = 0;
        if (colon != nullptr && read_number(number, colon, &line) && line > 0) {
            const char *reason = ihex_error_reason(static_cast<int32_t>(code));
            if (reason != nullptr) write_line(watched.in, line, reason);
        } else if (code == FBINARY_ERROR_WRITE) {
            const int err = write_errno(watched.out_path);
            write_line(watched.out, 0, err != 0 ? std::strerror(err) : "write failed");
        }
    }
}

}  // namespace

void failure_keep(const char *text, size_t size) {
    if (size >= sizeof kept) {
        std::memcpy(kept, text + (size - sizeof kept), sizeof kept);
        kept_size = sizeof kept;
        return;
    }
    if (kept_size + size > sizeof kept) {
        const size_t drop = kept_size + size - sizeof kept;
        std::memmove(kept, kept + drop, kept_size - drop);
        kept_size -= drop;
    }
    std::memcpy(kept + kept_size, text, size);
    kept_size += size;
}

void failure_watch(const char *in, const char *in_path, const char *out, const char *out_path,
                   void (*write_line)(const char *, size_t)) {
    watched = {in, in_path, out, out_path, write_line, true};
    std::atexit(explain_at_exit);
}

void failure_converted() {
    watched.converting = false;
}
