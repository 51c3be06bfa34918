#include "diagnostics/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "platform/replacement.h"

namespace {

FILE *log_stream = nullptr;

}  // namespace

const char *log_open(const char *in, const char *out) {
    bool other = false;
    FILE *stream = platform_open_regular_unemptied(PLATFORM_LOG_PATH, "w", &other);
    if (other) return "is not a regular file";
    if (stream == nullptr) return nullptr;
    if (platform_names_file(in, stream)) return "is the input file";
    if (platform_names_file(out, stream)) return "is the output file";
    // Written through another name, the log would change a file of someone else's.
    if (platform_has_other_names(stream)) return "is not a regular file";
    platform_lock_and_empty(stream);
    platform_own_stream(stream);
    log_stream = stream;
    return nullptr;
}

const char *log_refuse_output(const replacement *output) {
    return log_stream != nullptr && replacement_is(output, log_stream) ? "is the output file" : nullptr;
}

void log_printf(const char *format, ...) {
    char pszBuf[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(pszBuf, sizeof pszBuf, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the uncut length: for 300 characters it gives 300, but pszBuf holds 255
    // and the NUL.
    log_text(pszBuf, std::min(static_cast<size_t>(length), sizeof pszBuf - 1));
}

void log_text(const char *text, size_t length) {
    if (log_stream != nullptr) platform_write(log_stream, text, length);
    platform_debug_text(text);
}

void log_forget() {
    if (log_stream == nullptr) return;
    platform_forget_stream(log_stream);
    log_stream = nullptr;
}

void log_close() {
    if (log_stream != nullptr) std::fclose(log_stream);
    log_stream = nullptr;
}
