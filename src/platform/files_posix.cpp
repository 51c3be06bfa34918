#include <sys/stat.h>

#include "platform/platform.h"

const char platform_log_path[] = "log/vantorel.dll.log";

bool platform_same_file(FILE *input, const char *path) {
    struct stat opened {};
    struct stat named {};
    if (fstat(fileno(input), &opened) != 0 || stat(path, &named) != 0) return false;
    return S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
