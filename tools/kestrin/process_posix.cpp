#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "process.h"

bool process_prepare() {
    for (int fd = 0; fd <= 2; ++fd) {
        // open takes the lowest free number, which is fd: those below are open.
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) return false;
    }
    // The progress lines are not the job: a write to a closed pipe fails, and
    // the exit status still tells how the conversion went.
    return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

void process_buffer_output() {
    static char buffer[1 << 16];
    if (!isatty(fileno(stdout))) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

bool process_silence_progress() {
    FILE *null = std::fopen("/dev/null", "w");
    if (null == nullptr) {
        std::fputs("ERROR: Cannot open /dev/null\n", stderr);
        return false;
    }
    // glibc's stdout is a variable of its own: the library's lines go where
    // it points, while descriptor 1, which /dev/stdout names and the library
    // compares its output with, stays standard output.
    stdout = null;
    return true;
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
    // The library opens the output anew and empties it, which on a file
    // would write over what is before standard output's position.
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size != 0 || lseek(STDOUT_FILENO, 0, SEEK_CUR) != 0)) {
        std::fputs("ERROR: Standard output is a file that is not empty; - needs an empty one\n", stderr);
        return nullptr;
    }
    return process_silence_progress() ? "/dev/stdout" : nullptr;
}

void process_standard_output_written() {
    // Nothing to move on a pipe or a device, where this fails.
    lseek(STDOUT_FILENO, 0, SEEK_END);
}
