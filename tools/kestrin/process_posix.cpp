#include <fcntl.h>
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
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}
