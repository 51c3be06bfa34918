#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>

#include "platform/platform.h"

namespace {

// Names and links all lead to the same device and inode. Devices are left
// out: /dev/null may serve as input, output and standard output at once.
bool same_identity(const struct stat &a, const struct stat &b) {
    return (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode)) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FILE *stream_of(int fd, const char *mode) {
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr) close(fd);
    return stream;
}

}  // namespace

FILE *platform_open_unemptied(const char *path, const char *mode) {
    // Blocking, as any writer of a FIFO waits for its reader.
    struct stat st {};
    const bool update = std::strchr(mode, '+') != nullptr && !(stat(path, &st) == 0 && S_ISFIFO(st.st_mode));
    return stream_of(open(path, (update ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC, 0666), update ? mode : "w");
}

FILE *platform_open_regular_unemptied(const char *path, const char *mode, bool *other) {
    *other = false;
    const char *slash = std::strrchr(path, '/');
    char folder[PATH_MAX] = ".";
    if (slash != nullptr) std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path), path);
    const int directory = open(folder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (directory < 0) {
        // A folder that is a link fails with ELOOP, or ENOTDIR where O_PATH
        // opens the link itself; a missing folder is no log.
        *other = lstat(folder, &st) == 0 && S_ISLNK(st.st_mode);
        return nullptr;
    }
    const char *name = slash == nullptr ? path : slash + 1;
    const int fd = openat(directory, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A link fails with ELOOP, a FIFO without a reader or a socket with
        // ENXIO; a directory or no permission is no log.
        *other =
            fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        close(directory);
        return nullptr;
    }
    close(directory);
    *other = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    if (*other) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return stream_of(fd, mode);
}

void platform_forget_stream(FILE *stream) {
    __fpurge(stream);
    std::fclose(stream);
}

void platform_own_stream(FILE *stream) {
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
}

void platform_lock_and_empty(FILE *file) {
    const int fd = fileno(file);
    // Where the file system has no locks, the run goes on without one.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Cut to one byte, which the first line covers, not to none: ext4 writes
    // a file cut to nothing out at its close, as its replacement, which
    // stalled the close of a log of a million lines for tens of milliseconds.
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 1 && ftruncate(fd, 1) != 0) {
        // Left so: the old lines then stay after the new ones. A fault of the
        // log, like its writes, which are not checked either, never ends a
        // conversion, and has no message.
    }
}

bool platform_has_other_names(FILE *stream) {
    struct stat st {};
    return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool platform_same_file(FILE *opened, FILE *other) {
    return platform_same_file_as_descriptor(opened, fileno(other));
}

bool platform_same_file_as_descriptor(FILE *opened, int fd) {
    struct stat a {};
    struct stat b {};
    return fstat(fileno(opened), &a) == 0 && fstat(fd, &b) == 0 && same_identity(a, b);
}

bool platform_names_file(const char *path, FILE *opened) {
    struct stat a {};
    struct stat b {};
    return fstat(fileno(opened), &a) == 0 && stat(path, &b) == 0 && same_identity(a, b);
}

bool platform_text_follows_eof_char(FILE *) {
    return false;
}

long platform_read_ready(FILE *stream, char *data, size_t size) {
    ssize_t got;
    do got = read(fileno(stream), data, size);
    while (got < 0 && errno == EINTR);
    return got;
}

bool platform_can_read_ready(FILE *stream) {
#if defined(__GLIBC__)
    // An ungetc or a read through the stream leaves text there.
    return fileno(stream) >= 0 && stream->_IO_read_ptr == stream->_IO_read_end;
#else
    return false;
#endif
}

void platform_widen_pipe(FILE *stream) {
    // 1 MiB, the most that needs no privilege by default; refused, the pipe
    // keeps its size.
    static_cast<void>(fcntl(fileno(stream), F_SETPIPE_SZ, 1 << 20));
}
