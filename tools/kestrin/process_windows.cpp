#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "failure.h"
#include "process.h"

bool process_prepare() {
    for (int fd = 0; fd <= 2; ++fd) {
        // -1: no such descriptor; -2: one without a system handle behind it.
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2) continue;
        const int nul = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (nul < 0) return false;
        if (nul != fd && (_dup2(nul, fd) != 0 || _close(nul) != 0)) return false;
    }
    return true;
}

void process_buffer_output() {
    static char buffer[1 << 16];
    if (!_isatty(_fileno(stdout))) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

bool process_silence_progress() {
    // Vantorel.dll writes through the same C runtime, msvcrt.dll, and so
    // through the same descriptor 1.
    const int nul = _open("NUL", _O_WRONLY);
    if (nul < 0 || _dup2(nul, 1) != 0 || _close(nul) != 0) {
        std::fputs("ERROR: Cannot open NUL\n", stderr);
        return false;
    }
    return true;
}

namespace {

// The library opens files by name, and an inherited pipe has none.
const char *no_standard_stream() {
    std::fputs("ERROR: - (standard input or output) is not supported on Windows; name a file\n", stderr);
    return nullptr;
}

}  // namespace

const char *process_standard_input() {
    return no_standard_stream();
}

const char *process_standard_output() {
    return no_standard_stream();
}

void process_standard_output_written() {}

// - is refused on Windows, so no file carries its bytes.
int process_standard_output_file() {
    return -1;
}

namespace {

// Through the C runtime, so that its line ends are those of the library's
// lines (CR LF in text mode).
void write_standard_error(const char *text, size_t size) {
    std::fwrite(text, 1, size, stderr);
    std::fflush(stderr);
}

}  // namespace

// convert() keeps the copy, once it has loaded the DLL.
void process_explain_failure(const char *in, const char *in_path, const char *out, const char *out_path) {
    failure_watch(in, in_path, out, out_path, write_standard_error);
}
