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

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::filesystem::path &cwd);
