#pragma once
// A program run without a terminal: standard input from /dev/null, standard
// output and standard error into pipes, both read to the end.

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

struct PipedRun {
    std::string output;  // standard output
    std::string errors;  // standard error
    bool exited = false; // false: killed by a signal, or killed after the timeout
    int status = -1;     // the exit status when it exited
};

// Throws std::system_error when the program cannot be started.
PipedRun run_with_pipes(const std::string& program, const std::vector<std::string>& arguments = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace e2e
