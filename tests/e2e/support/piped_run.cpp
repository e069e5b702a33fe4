/*
 * Starts a program with posix_spawn and collects what it writes until both streams end or the time
 * runs out. run_with_pipes makes two pipes, hands their write ends to the child through spawn,
 * closes its own copies, lets read_to_end fill a PipedRun and then reaps the child. The order
 * matters: a pipe ends only once its last write end is closed, and waiting before reading would
 * block a child whose pipe is full.
 */
#include "piped_run.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        // Close-on-exec keeps these descriptors out of the program; the duplicates that spawn puts
        // on 1 and 2 do not carry the flag and survive.
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        read_end = ends[0];
        write_end = ends[1];
    }
    ~Pipe() {
        close_write_end();
        if (read_end >= 0) close(read_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_write_end() {
        if (write_end >= 0) close(write_end);
        write_end = -1;
    }
};

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const Pipe& output, const Pipe& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.write_end, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and takes the path as
    // given, without a search of PATH.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::system_error(failed, std::generic_category(), "posix_spawn");
    return pid;
}

// Reads both pipes until both have ended or the deadline passes; false then.
bool read_to_end(const Pipe& output, const Pipe& errors, PipedRun& run,
                 std::chrono::steady_clock::time_point deadline) {
    std::array<pollfd, 2> fds{{{output.read_end, POLLIN, 0}, {errors.read_end, POLLIN, 0}}};
    std::array<std::string*, 2> texts{&run.output, &run.errors};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast rounds down: with 0.9 ms left the count is 0 and the deadline counts as passed.
        // A negative timeout would make poll wait forever.
        if (left.count() <= 0) return false;
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A closed write end can show as POLLHUP without POLLIN, so any event leads to a read,
            // which then returns 0 and retires the entry.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1; // ended: poll passes over negative descriptors
            }
        }
    }
    return true;
}

} // namespace

PipedRun run_with_pipes(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds timeout) {
    Pipe output;
    Pipe errors;
    const pid_t pid = spawn(program, arguments, output, errors);
    output.close_write_end();
    errors.close_write_end();
    PipedRun run;
    if (!read_to_end(output, errors, run, std::chrono::steady_clock::now() + timeout))
        kill(pid, SIGKILL);
    int status = 0;
    // The pid stays reserved until this wait, so the kill above cannot hit another process. A run
    // ended by a signal keeps status -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.exited = WIFEXITED(status);
    if (run.exited) run.status = WEXITSTATUS(status);
    return run;
}

} // namespace e2e
