/*
 * Runs a program in a forked child whose standard descriptors lead to files or pipes, and returns
 * its exit status with what it wrote. The parent may run two helper threads, one that kills the
 * child at the timeout and one that feeds its standard input, while it drains the output pipe
 * itself. The pipe is drained before the parent waits for the child, because a child blocked on a
 * full pipe would never end. The child is reaped only after the watchdog has been joined.
 */
#include "support/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace {

// Reads the pipe to its end, or to the end of its first line.
std::string read_pipe(int fd, bool first_line_only) {
    // One read may bring less or more than a line, so the whole text so far is searched, and what
    // follows the first line feed is dropped.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        const size_t end = text.find('\n');
        if (first_line_only && end != std::string::npos) return text.substr(0, end + 1);
    }
    return text;
}

// Writes text into the pipe and closes it. A child that stops reading early
// makes the rest fail, as it would for `cat file |`.
void write_pipe(int fd, const std::string &text) {
    // write may take only part of the text, so the loop goes on from what was taken. The close
    // afterwards is what gives the child its end of input.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::filesystem::path &cwd, const ProcessLimits &limits) {
    // Holds the captured output until the result has been read, and is removed on return.
    TempDir capture;
    const std::string out_path =
        limits.stdout_file.empty() ? (capture / "stdout").string() : (cwd / limits.stdout_file).string();
    const std::string err_path =
        limits.stderr_file.empty() ? (capture / "stderr").string() : (cwd / limits.stderr_file).string();
    // The argument array is built before the fork and points into program and args, which outlive
    // the call. By convention the program itself is argument 0.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int out_pipe[2] = {-1, -1};
    if (limits.stdout_to != ProcessLimits::captured && pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string in_path = limits.stdin_file.empty() ? "/dev/null" : (cwd / limits.stdin_file).string();
    int in_pipe[2] = {-1, -1};
    if (limits.stdin_pipe) {
        if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // A write into the pipe of a child that has gone fails instead of
        // ending the test.
        signal(SIGPIPE, SIG_IGN);
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Close-on-exec, so that the program starts with descriptors 0 to 2 alone.
        const int out_flags = limits.stdout_append ? O_APPEND : O_TRUNC;
        // The files are opened before chdir, since their paths already contain cwd: a relative cwd
        // would otherwise be applied twice. A pipe takes precedence over stdout_file.
        const int out =
            out_pipe[1] >= 0 ? out_pipe[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | out_flags | O_CLOEXEC, 0666);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int in = in_pipe[0] >= 0 ? in_pipe[0] : open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        // _exit ends the child without flushing the stdio buffers or running the exit handlers it
        // inherited from the test. A failed setup thus shows up as exit code 127.
        if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        signal(SIGPIPE, SIG_DFL);  // as a shell starts a program, whatever the test ignores
        // Descriptors made by dup2 do not inherit close-on-exec, so these copies stay open in the
        // program.
        dup2(in, 0);
        dup2(out, 1);
        dup2(limits.stderr_to_stdout ? out : err, 2);
        // Closed after the copies are made, or dup2 would open them again.
        for (int fd : limits.closed) close(fd);
        if (limits.file_size > 0) {
            // An ignored signal stays ignored across execv, so the setting reaches the program.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        // A relative program path is resolved after chdir, so it is taken from cwd.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    std::mutex mutex;
    std::condition_variable exited;
    bool ended = false;
    std::thread watchdog;
    if (limits.timeout_seconds > 0) {
        watchdog = std::thread([&] {
            std::unique_lock lock(mutex);
            // The predicate also covers a child that ended before this wait began: the
            // notification is missed then, but ended is already true. wait_for gives false only
            // when the time is up and ended is still false.
            if (!exited.wait_for(lock, std::chrono::seconds(limits.timeout_seconds), [&] { return ended; }))
                kill(pid, SIGKILL);
        });
    }
    std::thread feeder;
    if (in_pipe[1] >= 0) {
        // With the parent's read end left open, writes after the child has gone would fill the
        // pipe and block instead of failing.
        close(in_pipe[0]);
        // Feeding runs in its own thread because a child may fill its output pipe before it has
        // read all its input; one thread doing both could deadlock.
        feeder = std::thread(write_pipe, in_pipe[1], read_file(in_path));
    }
    std::string piped;
    if (out_pipe[0] >= 0) {
        // The pipe reaches its end only when every write end is closed, the parent's included.
        close(out_pipe[1]);
        piped = read_pipe(out_pipe[0], limits.stdout_to == ProcessLimits::pipe_closed_after_a_line);
        // After a first line only, this close makes the child's later writes to the pipe fail. The
        // number stays in out_pipe[0] and still marks below that a pipe was used.
        close(out_pipe[0]);
    }
    // Ended but not yet reaped, so that the watchdog can never kill another
    // process that takes its number.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    exited.notify_all();
    // Joined before waitpid frees the process number, which the watchdog may still use until then.
    if (watchdog.joinable()) watchdog.join();
    int status = 0;
    waitpid(pid, &status, 0);
    if (feeder.joinable()) feeder.join();
    // A child ended by a signal, such as the watchdog's SIGKILL, gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_pipe[0] >= 0 ? piped : read_file(out_path),
            read_file(err_path)};
}

ProcessResult run_emulated(const std::string &emulator, const std::vector<std::string> &args,
                           const std::filesystem::path &cwd, const ProcessLimits &limits) {
    ProcessResult result = run_process(emulator, args, cwd, limits);
    // Empty results count as silence only when output was not sent elsewhere: a closed descriptor
    // or a merged standard error would be empty anyway.
    const bool both_captured = limits.stdout_to == ProcessLimits::captured && limits.stdout_file.empty() &&
                               limits.closed.empty() && !limits.stderr_to_stdout && !limits.stdin_pipe;
    if (both_captured && result.exit_code == 1 && result.out.empty() && result.err.empty()) {
        std::fprintf(stderr, "note: %s ended with status 1 and no output; run again\n", emulator.c_str());
        // The second result is returned whatever it is, so a program that fails silently each time
        // is still reported as failing.
        result = run_process(emulator, args, cwd, limits);
    }
    return result;
}
