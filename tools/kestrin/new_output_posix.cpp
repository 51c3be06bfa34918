#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "new_output.h"
#include "vantorel_tools_support.h"

namespace {

// The names the new file may take, and what stood there before this run,
// which is never removed. Plain arrays, made before any signal can come.
struct name {
    char path[PATH_MAX];
    bool existed;
    dev_t device;
    ino_t inode;
};
name names[REPLACEMENT_NAMES];
int name_count = 0;
int emptied_standard_output = -1;

// Every signal whose default action ends the process, core dump or not, but
// the real-time ones, added apart.
const int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls that are safe in a signal handler only.
extern "C" void remove_at_signal(int sig) {
    for (int i = 0; i < name_count; ++i) {
        const name &n = names[i];
        struct stat st {};
        if (lstat(n.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (n.existed && st.st_dev == n.device && st.st_ino == n.inode) continue;
        unlink(n.path);
    }
    if (emptied_standard_output >= 0 && ftruncate(emptied_standard_output, 0) != 0) {
        // Nothing more can be done on the way out.
    }
    // Ends the process as the signal would have: the handler was reset on
    // entry, and the signal stays blocked until the handler returns.
    raise(sig);
}

void catch_signal(int sig, const struct sigaction &now) {
    struct sigaction old {};
    // A signal ignored by whoever started kestrin (nohup, a background job),
    // or caught already (by a sanitizer), stays as it is.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0) return;
    sigaction(sig, &now, nullptr);
}

void catch_ending_signals() {
    struct sigaction now {};
    now.sa_handler = remove_at_signal;
    now.sa_flags = SA_RESETHAND;
    sigemptyset(&now.sa_mask);
    for (int sig : ending_signals) sigaddset(&now.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&now.sa_mask, sig);
    for (int sig : ending_signals) catch_signal(sig, now);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_signal(sig, now);
}

}  // namespace

void new_output_guard(const char *out) {
    for (int attempt = 0; attempt < REPLACEMENT_NAMES; ++attempt) {
        name &n = names[name_count];
        if (!replacement_name(out, static_cast<unsigned long>(getpid()), attempt, n.path, sizeof n.path)) break;
        struct stat st {};
        n.existed = lstat(n.path, &st) == 0;
        n.device = n.existed ? st.st_dev : 0;
        n.inode = n.existed ? st.st_ino : 0;
        ++name_count;
    }
    if (name_count > 0) catch_ending_signals();
}

void new_output_guard_standard_output(int fd) {
    emptied_standard_output = fd;
    catch_ending_signals();
}
