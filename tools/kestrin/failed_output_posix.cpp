#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failed_output.h"
#include "platform/platform.h"

namespace {

const char *watched = nullptr;
const char *watched_input = nullptr;
output_state before{};
bool created = false;
volatile sig_atomic_t armed = 0;

// A file-size limit ends the process with SIGXFSZ unless the signal is ignored.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

int64_t nanoseconds(const struct timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

output_state state_of(const struct stat &st) {
    output_state state{};
    state.kind = S_ISREG(st.st_mode) ? output_state::regular : output_state::other;
    state.volume = st.st_dev;
    state.index[0] = st.st_ino;
    state.size = static_cast<uint64_t>(st.st_size);
    state.modified = nanoseconds(st.st_mtim);
    state.changed = nanoseconds(st.st_ctim);
    return state;
}

output_state state_at(const char *path) {
    struct stat st {};
    if (lstat(path, &st) == 0) return state_of(st);
    // Anything but "no such file" leaves the path unknown, and so kept.
    output_state state{};
    state.kind = errno == ENOENT ? output_state::missing : output_state::other;
    return state;
}

void say(const char *text) {
    // Nothing to do when standard error is gone.
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

// Runs once, in the exit path or in a signal handler, with calls that are
// safe in a signal handler only.
void remove_failed_output() {
    if (armed == 0) return;
    armed = 0;
    const output_state after = state_at(watched);
    // The library refuses an output that is the input or the log before it
    // empties anything, but may have created the log there.
    if (same_regular_file(after, state_at(watched_input)) || same_regular_file(after, state_at(PLATFORM_LOG_PATH)))
        return;
    switch (failed_output_fate(before, created, after)) {
    case output_fate::remove:
        unlink(watched);
        break;
    case output_fate::replaced:
        say("ERROR: Output file ");
        say(watched);
        say(" was replaced during the conversion; it is left as it is\n");
        break;
    case output_fate::keep:
        break;
    }
}

void block_ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

extern "C" void remove_at_exit() {
    block_ending_signals();
    remove_failed_output();
}

extern "C" void remove_at_signal(int sig) {
    remove_failed_output();
    // Ends the process as the signal would have: the handler was reset on
    // entry, and the signal stays blocked until the handler returns.
    raise(sig);
}

}  // namespace

void failed_output_watch(const char *in, const char *out) {
    watched_input = in;
    watched = out;
    before = state_at(out);
    if (before.kind == output_state::other) return;
    // The library opens the output anew for reading and writing, which a
    // file created under a umask that takes the owner's rights would refuse.
    const mode_t mask = umask(0);
    umask(mask);
    if (before.kind == output_state::missing && (mask & 0600) == 0) {
        const int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (created) {
            close(fd);
            before = state_at(out);
        }
    }
    // Progress or error lines would change a standard stream's file on
    // their own; the library refuses such an output anyway.
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && same_regular_file(before, state_of(st))) return;
    }
    if (std::atexit(remove_at_exit) != 0) return;
    armed = 1;
    for (int sig : ending_signals) {
        struct sigaction old {};
        // A signal ignored by whoever started kestrin (nohup, a background
        // job) stays ignored.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction now {};
        now.sa_handler = remove_at_signal;
        now.sa_flags = SA_RESETHAND;
        sigemptyset(&now.sa_mask);
        for (int other : ending_signals) sigaddset(&now.sa_mask, other);
        sigaction(sig, &now, nullptr);
    }
}

void failed_output_keep() {
    armed = 0;
}
