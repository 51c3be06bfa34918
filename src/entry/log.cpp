/*
 * Holds the log stream that log_open sets, log_text writes to and log_close clears. A null stream
 * stands for no file, and messages then reach the debugger alone. A refused log ends the process
 * through entry_fail, so callers have no result to check.
 */
#include "entry/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "entry/fail.h"
#include "platform/platform.h"

namespace {

FILE *log_stream = nullptr;

}  // namespace

void log_open(const char *in, const char *out) {
    bool other = false;
    FILE *stream = platform_open_regular_unemptied(platform_log_path, "w", &other);
    if (other) entry_fail("ERROR: Log file %s is not a regular file\n", platform_log_path);
    if (stream == nullptr) return;
    if (platform_names_file(in, stream)) entry_fail("ERROR: Log file %s is the input file\n", platform_log_path);
    if (platform_names_file(out, stream)) entry_fail("ERROR: Log file %s is the output file\n", platform_log_path);
    platform_lock_and_empty(stream);
    platform_own_stream(stream);
    log_stream = stream;
}

// Compares the opened files, not names, so it has an effect only after log_open has stored a
// stream.
void log_refuse_output(FILE *output) {
    if (log_stream != nullptr && platform_same_file(output, log_stream))
        entry_fail("ERROR: Log file %s is the output file\n", platform_log_path);
}

void log_printf(const char *format, ...) {
    char pszBuf[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(pszBuf, sizeof pszBuf, format, args);
    va_end(args);
    if (length < 0) return;
    // The length is that of the whole message, so 300 is lowered to the 255 characters present.
    log_text(pszBuf, std::min(static_cast<size_t>(length), sizeof pszBuf - 1));
}

void log_text(const char *text, size_t length) {
    if (log_stream != nullptr) std::fwrite(text, 1, length, log_stream);
    platform_debug_text(text);
}

void log_close() {
    if (log_stream != nullptr) std::fclose(log_stream);
    log_stream = nullptr;
}
