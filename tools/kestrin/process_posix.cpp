#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <type_traits>

#include "failure.h"
#include "process.h"
#include "vantorel_tools_support.h"

namespace {

bool standard_output_closed = false;

}  // namespace

bool process_prepare() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        if (fd == STDOUT_FILENO) standard_output_closed = true;
        // open takes the lowest free number, which is fd: those below are open.
        if (open("/dev/null", O_RDWR) != fd) return false;
    }
    // The progress lines are not the job: a write to a closed pipe fails, and
    // the exit status still tells how the conversion went.
    return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

void process_buffer_output() {
    static char buffer[1 << 16];
    if (!isatty(fileno(stdout))) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    platform_own_stream(stdout);
}

namespace {

// Where standard output's stream is a variable (glibc, the BSDs), the
// library's lines go where it points, while descriptor 1, which /dev/stdout
// names and the library compares its output with, stays standard output.
// Where it is a constant (musl), descriptor 1 itself is pointed elsewhere.
template <typename Stream>
bool point_stream(Stream &stream, FILE *to) {
    if constexpr (std::is_assignable_v<Stream &, FILE *>) {
        stream = to;
        return true;
    } else {
        return false;
    }
}

FILE *open_null() {
    FILE *null = std::fopen("/dev/null", "w");
    if (null == nullptr) std::fputs("ERROR: Cannot open /dev/null\n", stderr);
    return null;
}

// Standard output's descriptor while descriptor 1 leads to the null device.
int standard_output = STDOUT_FILENO;

}  // namespace

bool process_silence_progress() {
    FILE *null = open_null();
    if (null == nullptr) return false;
    if (point_stream(stdout, null)) return true;
    std::fflush(stdout);
    return dup2(fileno(null), STDOUT_FILENO) == STDOUT_FILENO;
}

const char *process_standard_input() {
    // The library opens standard input anew by name, which reads a file from
    // its start: what an earlier command has read of it would be converted
    // again.
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) > 0) {
        std::fputs("ERROR: Standard input is a file already read in part; - needs one at its start\n", stderr);
        return nullptr;
    }
    return "/dev/stdin";
}

const char *process_standard_output() {
    if (standard_output_closed) {
        std::fputs("ERROR: Standard output is closed; - has nowhere to write\n", stderr);
        return nullptr;
    }
    // The library opens the output anew and empties it, which on a file
    // would write over what is before standard output's position.
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size != 0 || lseek(STDOUT_FILENO, 0, SEEK_CUR) != 0)) {
        std::fputs("ERROR: Standard output is a file that is not empty; - needs an empty one\n", stderr);
        return nullptr;
    }
    FILE *null = open_null();
    if (null == nullptr) return nullptr;
    if (point_stream(stdout, null)) return "/dev/stdout";
    // The bytes go to standard output under another number, which the
    // library opens by the name of that number.
    static char path[32];
    std::fflush(stdout);
    standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (standard_output < 0 || dup2(fileno(null), STDOUT_FILENO) != STDOUT_FILENO) {
        std::fputs("ERROR: Cannot open /dev/null\n", stderr);
        return nullptr;
    }
    std::snprintf(path, sizeof path, "/dev/fd/%d", standard_output);
    return path;
}

int process_standard_output_file() {
    struct stat st {};
    return fstat(standard_output, &st) == 0 && S_ISREG(st.st_mode) ? standard_output : -1;
}

void process_standard_output_written() {
    // Nothing to move on a pipe or a device, where this fails.
    lseek(standard_output, 0, SEEK_END);
}

namespace {

// All of text to descriptor 2; false when a piece could not be written.
bool write_standard_error(const char *text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDERR_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

#ifdef __GLIBC__
// Each piece goes to descriptor 2 at once, as an unbuffered stderr writes
// it, so that a signal that ends the process loses none; the copy is for
// kestrin's own line at exit.
ssize_t write_and_keep(void *, const char *data, size_t size) {
    const bool written = write_standard_error(data, size);
    failure_keep(data, size);
    return written ? static_cast<ssize_t>(size) : 0;
}
#endif

}  // namespace

void process_explain_failure(const char *in, const char *in_path, const char *out, const char *out_path) {
#ifdef __GLIBC__
    static const cookie_io_functions_t functions = {nullptr, write_and_keep, nullptr, nullptr};
    FILE *copying = fopencookie(nullptr, "w", functions);
    if (copying == nullptr) return;
    std::setvbuf(copying, nullptr, _IONBF, 0);
    // The library writes through the same variable.
    if (!point_stream(stderr, copying)) {
        std::fclose(copying);
        return;
    }
    failure_watch(in, in_path, out, out_path, [](const char *text, size_t size) { write_standard_error(text, size); });
#else
    // Without a stream that can keep a copy, the library's lines stand alone.
    (void)in, (void)in_path, (void)out, (void)out_path;
#endif
}
