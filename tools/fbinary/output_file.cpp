#include "output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A descriptor for path, made afresh when nothing is there (*created), else
// the existing file emptied; -1 with errno set otherwise.
int open_descriptor(const char *path, bool *created) {
#ifdef _WIN32
    // No O_NOFOLLOW here: the link (a reparse point) is looked at first.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        errno = ELOOP;
        return -1;
    }
    int fd = _open(path, _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = _open(path, _O_WRONLY | _O_BINARY | _O_TRUNC);
#else
    // O_EXCL never follows a link; O_NOFOLLOW refuses one put there since.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
#endif
    return fd;
}

}  // namespace

output_open_result output_open(output_file *out, const char *path) {
    *out = {stdout, path, false};
    if (path == nullptr) return OUTPUT_OPENED;
    const int fd = open_descriptor(path, &out->created);
    if (fd < 0) return errno == ELOOP ? OUTPUT_SYMLINK : OUTPUT_FAILED;
#ifdef _WIN32
    out->stream = _fdopen(fd, "wb");
    if (out->stream == nullptr) _close(fd);
#else
    out->stream = fdopen(fd, "wb");
    if (out->stream == nullptr) close(fd);
#endif
    if (out->stream == nullptr) {
        const int error = errno;
        output_discard(out);
        errno = error;
        return OUTPUT_FAILED;
    }
    return OUTPUT_OPENED;
}

bool output_close(output_file *out) {
    // Wine's C runtime reports a failed final flush only at fflush, glibc at
    // fclose: both are asked.
    const bool flushed = std::fflush(out->stream) == 0 && !std::ferror(out->stream);
    const bool closed = out->path == nullptr || std::fclose(out->stream) == 0;
    out->stream = nullptr;
    return flushed && closed;
}

bool output_discard(const output_file *out) {
    if (out->path == nullptr) return true;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(out->path, ec);
    if (!std::filesystem::is_regular_file(status)) return true;  // a device such as /dev/full
    if (out->created) std::remove(out->path);
    return out->created;
}
