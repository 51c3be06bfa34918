// How a conversion ends when it fails: one ERROR line on standard error and
// exit status 1; the exit flushes and closes every open stream.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void __attribute__((format(printf, 1, 2))) entry_fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(1);
}
