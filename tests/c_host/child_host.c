/* A POSIX host that survives a failed conversion, as docs/hosts.md shows it:
 * each conversion runs in a child process, and a failed one leaves the output
 * as it was. Converts the file named first into the file named second, once
 * in each of two children, and prints how each went. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vantorel.h"

/* 0 when in was converted into out; otherwise out is as it was. */
static int convert_in_child(const char *in, const char *out) {
    int status = 0;
    pid_t pid;
    fflush(NULL); /* else the child's exit writes the host's buffers again */
    pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        hexmain32(in, out);
        _exit(0);
    }
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return 0;
}

int main(int argc, char **argv) {
    int call;
    if (argc != 3) {
        fputs("usage: child_host INPUT OUTPUT\n", stderr);
        return 2;
    }
    printf("host: converting\n");
    for (call = 1; call <= 2; ++call)
        printf("host: call %d %s\n", call, convert_in_child(argv[1], argv[2]) == 0 ? "converted" : "failed");
    return 0;
}
