#include "entry/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

FILE *log_stream = nullptr;

}  // namespace

void log_open() {
    log_stream = std::fopen(platform_log_path, "w");
}

void log_printf(const char *format, ...) {
    char pszBuf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(pszBuf, sizeof pszBuf, format, args);
    va_end(args);
    if (log_stream != nullptr) std::fputs(pszBuf, log_stream);
    platform_debug_text(pszBuf);
}

void log_close() {
    if (log_stream != nullptr) std::fclose(log_stream);
    log_stream = nullptr;
}
