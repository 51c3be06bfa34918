#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

const char platform_log_path[] = "log/vantorel.dll.log";

namespace {

// Names and links all lead to the same device and inode. Devices are left
// out: /dev/null may serve as input, output and standard output at once.
bool same_identity(const struct stat &a, const struct stat &b) {
    return (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode)) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FILE *platform_open_unemptied(const char *path, const char *mode) {
    const int fd = open(path, (std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY) | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr) close(fd);
    return stream;
}

void platform_empty(FILE *file) {
    // A device or a pipe cannot be truncated, which fopen's "w" does not
    // report either.
    if (ftruncate(fileno(file), 0) != 0) return;
}

bool platform_same_file(FILE *opened, FILE *other) {
    struct stat a {};
    struct stat b {};
    return fstat(fileno(opened), &a) == 0 && fstat(fileno(other), &b) == 0 && same_identity(a, b);
}

bool platform_names_file(const char *path, FILE *opened) {
    struct stat a {};
    struct stat b {};
    return fstat(fileno(opened), &a) == 0 && stat(path, &b) == 0 && same_identity(a, b);
}
