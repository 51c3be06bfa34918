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

// Limits the child runs under; 0 means none.
struct ProcessLimits {
    long file_size = 0;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so writes fail with EFBIG
};

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::filesystem::path &cwd, const ProcessLimits &limits = {});
