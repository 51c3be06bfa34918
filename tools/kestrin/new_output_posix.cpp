#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "new_output.h"
#include "platform/replacement.h"

namespace {

// The names the new file may take, and what stood there before this run,
// which is never removed.
struct name {
    std::string path;
    bool existed;
    dev_t device;
    ino_t inode;
};
std::vector<name> names;
int emptied_standard_output = -1;

// Every signal whose default action ends the process, core dump or not.
std::vector<int> ending_signals() {
    std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                            SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
                            SIGVTALRM, SIGPROF, SIGSYS, SIGIO};
#ifdef SIGSTKFLT
    all.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    all.push_back(SIGPWR);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
    return all;
}

// Calls that are safe in a signal handler only.
extern "C" void remove_at_signal(int sig) {
    for (const name &n : names) {
        struct stat st {};
        if (lstat(n.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (n.existed && st.st_dev == n.device && st.st_ino == n.inode) continue;
        unlink(n.path.c_str());
    }
    if (emptied_standard_output >= 0 && ftruncate(emptied_standard_output, 0) != 0) {
        // Nothing more can be done on the way out.
    }
    // Ends the process as the signal would have: the handler was reset on
    // entry, and the signal stays blocked until the handler returns.
    raise(sig);
}

void catch_ending_signals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    const std::vector<int> all = ending_signals();
    struct sigaction now {};
    now.sa_handler = remove_at_signal;
    now.sa_flags = SA_RESETHAND;
    sigemptyset(&now.sa_mask);
    for (int sig : all) sigaddset(&now.sa_mask, sig);
    for (int sig : all) {
        struct sigaction old {};
        // A signal ignored by whoever started kestrin (nohup, a background
        // job), or caught already (a sanitizer's), stays as it is.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0)
            continue;
        sigaction(sig, &now, nullptr);
    }
}

}  // namespace

void new_output_guard(const char *out) {
    for (const std::string &path : replacement_names(out, static_cast<unsigned long>(getpid()))) {
        struct stat st {};
        const bool existed = lstat(path.c_str(), &st) == 0;
        names.push_back({path, existed, existed ? st.st_dev : 0, existed ? st.st_ino : 0});
    }
    if (!names.empty()) catch_ending_signals();
}

void new_output_guard_standard_output(int fd) {
    emptied_standard_output = fd;
    catch_ending_signals();
}
