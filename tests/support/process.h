// Runs a program as a child process and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_code;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// What the child runs under, beyond its arguments; each default is none.
struct ProcessLimits {
    long file_size = 0;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so writes fail with EFBIG
    // Standard descriptors (0 to 2) the child starts without, as `<&- >&-` leaves them.
    std::vector<int> closed{};
    // Standard output into this file (relative to the child's directory),
    // emptied first as `>` does; out is then what the file holds afterwards.
    std::string stdout_file{};
    // Standard output into a pipe that is read to its end, or only to the end
    // of the first line and then closed, as `| head -1` does; out is what was
    // read (up to that line end).
    enum { captured, pipe_read_to_end, pipe_closed_after_a_line } stdout_to = captured;
    // stdout_file opened without emptying and at its end, as `>>` does.
    bool stdout_append = false;
    // Standard input from this file (relative to the child's directory)
    // instead of the null device; with stdin_pipe, its content is written
    // into a pipe instead, as `cat file |` does.
    std::string stdin_file{};
    bool stdin_pipe = false;
    // Standard error into this file (relative to the child's directory),
    // emptied first as `2>` does; err is then what the file holds afterwards.
    std::string stderr_file{};
    // Standard error into standard output, as `2>&1` does; err is then empty.
    bool stderr_to_stdout = false;
    // The child is killed after this many seconds (exit_code -1), so that a
    // run that hangs fails instead of stopping the suite.
    int timeout_seconds = 0;
};

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::filesystem::path &cwd, const ProcessLimits &limits = {});

// run_process for a program run under an emulator (wine). Now and then, on a
// loaded machine, wine ends a program with status 1 before it has written a
// byte on either channel; every failure of the programs under test says why,
// so such a run with both channels captured is made once more.
ProcessResult run_emulated(const std::string &emulator, const std::vector<std::string> &args,
                           const std::filesystem::path &cwd, const ProcessLimits &limits = {});
