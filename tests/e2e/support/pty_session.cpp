#include "pty_session.h"

#include "common/eventually.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/close_range.h>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

constexpr std::string_view DefaultTerm = "TERM=xterm-256color";
// The emulator reads UTF-8, so the program must write it, whatever locale
// the test runner has; a test that names a locale gets only its own.
constexpr std::string_view DefaultLocale = "LC_ALL=C.UTF-8";
// The test runner's own values for these are dropped. Setting any one of them in a launch also
// keeps DefaultLocale out.
constexpr std::string_view LocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
constexpr std::string_view NoExitPause = "atexit_sleep_ms=0";
// How long a terminal must take no output before fill_output calls it full.
constexpr auto QuietForFull = std::chrono::milliseconds(100);

// errno is read here, so a caller that cleans up first saves it and puts it back before the call.
[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// "TERM=xterm" gives "TERM". Without a '=' find returns npos and the whole entry is the name.
std::string_view name_of(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

bool has_name(const std::vector<std::string>& entries, std::string_view name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return name_of(entry) == name; });
}

bool is_locale_variable(std::string_view name) {
    return std::find(std::begin(LocaleVariables), std::end(LocaleVariables), name) !=
           std::end(LocaleVariables);
}

// Builds the list in the order inherited entries, defaults, launch entries. A launch with only
// "LANG=de_DE.UTF-8" gets no LC_ALL, which would otherwise override its LANG. Inherited names that
// the launch sets again are left out, so that no name from the runner appears twice.
std::vector<std::string> child_environment(const Launch& launch) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = name_of(*entry);
        if (name == "TERM" || is_locale_variable(name) || has_name(launch.environment, name) ||
            std::find(launch.unset_environment.begin(), launch.unset_environment.end(), name) !=
                launch.unset_environment.end())
            continue;
        result.emplace_back(*entry);
    }
    if (!has_name(launch.environment, "TERM")) result.emplace_back(DefaultTerm);
    if (std::none_of(std::begin(LocaleVariables), std::end(LocaleVariables),
                     [&](std::string_view name) { return has_name(launch.environment, name); }))
        result.emplace_back(DefaultLocale);
    result.insert(result.end(), launch.environment.begin(), launch.environment.end());
    // A thread-sanitized program waits a second on its way out for late
    // reports; the tests time the way out, so it must not.
    const auto options = std::find_if(result.begin(), result.end(), [](const std::string& entry) {
        return name_of(entry) == "TSAN_OPTIONS";
    });
    // A launch with "TSAN_OPTIONS=halt_on_error=1" ends up with
    // "TSAN_OPTIONS=halt_on_error=1:atexit_sleep_ms=0", so its own options stay in force.
    if (options == result.end())
        result.emplace_back("TSAN_OPTIONS=" + std::string(NoExitPause));
    else
        *options += ":" + std::string(NoExitPause);
    return result;
}

// The pointers lead into the strings' own storage: the vector must outlive them and stay unchanged
// until exec. The closing null is what execve needs to find the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// In the session just made: a process in a group of its own whose child
// joins the caller's group, which so has a member with a parent elsewhere in
// the session. The child lives until the terminal hangs up on the group (the
// session leader's end). Returns once the child has joined; only
// async-signal-safe calls.
bool keep_group_unorphaned() {
    // The kernel discards terminal stop signals such as SIGTSTP for an orphaned process group. The
    // session leader's parent sits in another session, so without the extra member the program
    // could not be stopped from the keyboard.
    int joined[2];
    if (pipe(joined) != 0) return false;
    const pid_t group = getpgrp();
    const pid_t holder = fork();
    if (holder < 0) return false;
    if (holder == 0) {
        // The holder must leave the group: a parent inside the same group would not keep that
        // group from being orphaned.
        setpgid(0, 0);
        const pid_t member = fork();
        if (member == 0) {
            // Closes the terminal and the pipe too, so the sleeping member neither delays the end
            // of output nor keeps the read below waiting.
            syscall(SYS_close_range, 0U, ~0U, 0);
            for (;;)
                pause();
        }
        // Moving the child from here, before the byte is written, guarantees that it has joined by
        // the time the caller reads 1. A failed fork or move sends 0.
        const char byte = member > 0 && setpgid(member, group) == 0 ? 1 : 0;
        [[maybe_unused]] ssize_t written = write(joined[1], &byte, 1);
        // No copy of the terminal stays open here: its end must reach the master.
        syscall(SYS_close_range, 0U, ~0U, 0);
        // The holder has to live as long as the member, since the group stays unorphaned only
        // while that parent exists.
        if (member > 0) waitpid(member, nullptr, 0);
        _exit(0);
    }
    // With this copy closed, a holder that dies without writing makes the read return 0 instead of
    // blocking.
    close(joined[1]);
    char byte = 0;
    ssize_t got;
    do {
        got = read(joined[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    close(joined[0]);
    return got == 1 && byte == 1;
}

// Runs in the forked child: only async-signal-safe calls until exec. On failure
// the errno goes up `report_fd` and the child ends.
[[noreturn]] void become_program(int slave, int report_fd, bool job_control, char* const argv[],
                                 char* const envp[]) {
    // A test runner started in the background ignores SIGINT and SIGQUIT, and
    // ignored signals survive exec: give the program the defaults a shell would.
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    // The signal mask survives exec as well, so signals blocked in the test process would stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // The order is fixed: TIOCSCTTY needs a session leader, which setsid makes, and the group
    // helper needs the new session and group. The chain stops at the first failure.
    if (setsid() >= 0 && ioctl(slave, TIOCSCTTY, 0) == 0 && dup2(slave, STDIN_FILENO) >= 0 &&
        dup2(slave, STDOUT_FILENO) >= 0 && dup2(slave, STDERR_FILENO) >= 0 &&
        (!job_control || keep_group_unorphaned())) {
        // Nothing of the test process leaks into the program; the report pipe
        // stays open until exec succeeds.
        syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        // Descriptors from 3 up were only marked, not closed, so report_fd still works if execve
        // returns, which it does only on failure.
        execve(argv[0], argv, envp);
    }
    const int error = errno;
    [[maybe_unused]] ssize_t written = write(report_fd, &error, sizeof error);
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

// Multiplying first keeps fractions of a second: at 100 ticks per second, 250 ticks become
// 250,000,000,000 / 100 = 2,500,000,000 ns, or 2.5 s.
std::chrono::nanoseconds ticks_to_time(unsigned long long ticks) {
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    return std::chrono::nanoseconds(ticks * 1'000'000'000ULL / ticks_per_second);
}

std::chrono::nanoseconds timeval_to_time(const timeval& value) {
    return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
}

// Rounds up, so 0.3 ms left gives 1 and callers do not spin on zero timeouts just before the
// deadline. A passed deadline gives 0, because poll takes a negative timeout as endless.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

struct NamedFlag {
    tcflag_t bit;
    const char* name;
};

// Clearing ECHO alone gives, for example, "c_lflag 0x8a3b -> 0x8a33 -ECHO; ". A changed bit that
// is not in `names` shows only in the hexadecimal values.
void describe_flags(std::ostream& out, const char* field, tcflag_t before, tcflag_t after,
                    std::initializer_list<NamedFlag> names) {
    if (before == after) return;
    out << field << " " << std::hex << "0x" << before << " -> 0x" << after << std::dec;
    for (const NamedFlag& flag : names) {
        if ((before & flag.bit) == (after & flag.bit)) continue;
        // For a mask of several bits such as CSIZE, plus means that some bit of it is set
        // afterwards: CS8 to CS7 prints +CSIZE.
        out << ((after & flag.bit) ? " +" : " -") << flag.name;
    }
    out << "; ";
}

// Bytes a reader of `fd` could read now, whole lines or not: counted with
// canonical input off, as a shell's line editor reads, so that keys without
// a line end (a function key's bytes) count too. Modes already without it
// (the program's, while it runs) are left alone. The poll first: it has the
// line discipline take in what was written to the master and is still on
// its way, which the count alone would miss on a loaded machine.
std::size_t waiting_input(int fd) {
    termios modes{};
    if (tcgetattr(fd, &modes) != 0) throw_errno("tcgetattr");
    const bool canonical = (modes.c_lflag & ICANON) != 0;
    termios uncooked = modes;
    uncooked.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    if (canonical && tcsetattr(fd, TCSANOW, &uncooked) != 0) throw_errno("tcsetattr");
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const bool any = poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
    int count = 0;
    const int counted = ioctl(fd, FIONREAD, &count);
    if (canonical && tcsetattr(fd, TCSANOW, &modes) != 0) throw_errno("tcsetattr");
    if (counted != 0) throw_errno("FIONREAD");
    return count == 0 && any ? 1 : static_cast<std::size_t>(count);
}

} // namespace

std::ostream& operator<<(std::ostream& out, const ProcessEnd& end) {
    if (!end.ended) return out << "still running";
    if (end.exited) return out << "exit status " << end.status;
    return out << "killed by signal " << end.signal << " (" << strsignal(end.signal) << ")";
}

PtySession::PtySession(const Launch& launch)
    : terminal_(launch.rows, launch.columns, launch.charset) {
    // Arguments and environment are built before the fork, because the child may not allocate
    // memory between fork and exec.
    std::vector<std::string> argument_strings{launch.program};
    argument_strings.insert(argument_strings.end(), launch.arguments.begin(),
                            launch.arguments.end());
    std::vector<std::string> environment_strings = child_environment(launch);
    const std::vector<char*> argv = pointers_to(argument_strings);
    const std::vector<char*> envp = pointers_to(environment_strings);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(launch.rows);
    size.ws_col = static_cast<unsigned short>(launch.columns);
    int slave = -1;
    // No termios given: the slave starts in the kernel's cooked defaults.
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw_errno("openpty");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // B0 means that no speed was asked for. Speed and flags are set before the fork, so the
    // program finds them in place when it starts.
    if (launch.output_speed != B0) {
        termios modes{};
        tcgetattr(slave, &modes);
        cfsetospeed(&modes, launch.output_speed);
        tcsetattr(slave, TCSANOW, &modes);
    }
    // Taken after the speed change and updated with the flags below, so this holds the modes the
    // program starts with, to compare with later ones.
    tcgetattr(slave, &initial_modes_);
    if (launch.output_flags_set != 0 || launch.output_flags_cleared != 0) {
        // Clearing comes last: a flag named in both sets ends up cleared.
        initial_modes_.c_oflag =
            (initial_modes_.c_oflag | launch.output_flags_set) & ~launch.output_flags_cleared;
        if (tcsetattr(slave, TCSANOW, &initial_modes_) != 0) {
            close(slave);
            throw_errno("tcsetattr");
        }
    }

    // Tells a started program from a failed one: a successful exec closes the write end and the
    // read below gets 0 bytes, while a failure sends its errno.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(slave);
        throw_errno("pipe2");
    }
    pid_ = fork();
    if (pid_ == 0) become_program(slave, report[1], launch.job_control, argv.data(), envp.data());
    // The fcntl and close calls that follow may overwrite errno.
    const int fork_error = errno;
    // Holding the slave open, as a shell does, means the output does not end with the program;
    // wait_for_exit lets go of it later.
    if (launch.shell_side && pid_ > 0) {
        fcntl(slave, F_SETFL, O_NONBLOCK);
        shell_side_ = slave;
    } else {
        close(slave); // the child's copy alone keeps the slave open: its end is our EIO
    }
    // Must come before the read: with a write end open here, a successful exec would never show as
    // end of file.
    close(report[1]);
    if (pid_ < 0) {
        close(report[0]);
        errno = fork_error;
        throw_errno("fork");
    }

    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // The child is on its way to _exit(127), so this wait is short and leaves no zombie behind.
    if (got > 0) {
        waitpid(pid_, nullptr, 0);
        end_ = {.ended = true, .exited = true, .status = 127};
        close(master_);
        master_ = -1;
        errno = exec_error;
        throw_errno(("cannot run " + launch.program).c_str());
    }

    // read_available reads until EAGAIN and would hang on a blocking master.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // A pidfd turns readable when the process ends, which lets wait_for_exit watch for the end and
    // for output in one poll.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        const int error = errno;
        kill(pid_, SIGKILL);
        try_reap(0);
        close(master_);
        errno = error;
        throw_errno("pidfd_open");
    }
}

PtySession::~PtySession() {
    if (!end_.ended) {
        // setsid made the child's pid its group id as well. Both kills come before the reaping,
        // while the pid cannot have passed to another process.
        kill(-pid_, SIGKILL); // its process group, for anything it started
        kill(pid_, SIGKILL);
        try_reap(0);
    }
    if (pidfd_ >= 0) close(pidfd_);
    if (shell_side_ >= 0) close(shell_side_);
    if (master_ >= 0) close(master_);
}

// Writes may be partial, so `bytes` shrinks by what was taken. The timeout applies to each wait
// for room, not to the whole call.
void PtySession::send(std::string_view bytes) {
    if (master_ < 0) throw std::logic_error("send after hang_up");
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) throw_errno("write to pty");
        // The input queue is full: keep the program's output flowing so it can
        // get on and read.
        pollfd ready{.fd = master_, .events = POLLIN | POLLOUT, .revents = 0};
        if (poll(&ready, 1, static_cast<int>(DefaultTimeout.count())) <= 0)
            throw std::runtime_error("pty input stayed full");
        // Reading on POLLHUP as well lets read_available meet the EIO that sets output_ended_,
        // which the next line checks.
        if (ready.revents & (POLLIN | POLLHUP)) read_available();
        if (output_ended_) throw std::runtime_error("program ended while keys were being sent");
    }
}

// Drains whatever is queued and returns whether anything came. After hang_up or the end of output
// it returns false at once.
bool PtySession::read_available() {
    std::array<char, 65536> buffer;
    bool got_any = false;
    while (master_ >= 0 && !output_ended_) {
        const ssize_t got = read(master_, buffer.data(), buffer.size());
        if (got > 0) {
            // A chunk can stop in the middle of an escape sequence or a UTF-8 character; the rest
            // arrives with a later feed.
            terminal_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            got_any = true;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            break;
        } else {
            output_ended_ = true; // EIO (or end of file): the slave side is closed for good
        }
    }
    return got_any;
}

// Waits once, at most. Output that arrives together with the end is reported as Output, and the
// next call says Closed. An interrupted poll counts as Nothing, so callers loop against their own
// deadline.
PtySession::Pumped PtySession::pump(int timeout_ms) {
    if (master_ < 0 || output_ended_) return Pumped::Closed;
    pollfd ready{.fd = master_, .events = POLLIN, .revents = 0};
    const int count = poll(&ready, 1, timeout_ms);
    if (count < 0 && errno != EINTR) throw_errno("poll");
    if (count <= 0) return Pumped::Nothing;
    const bool got_any = read_available();
    if (got_any) return Pumped::Output;
    return output_ended_ ? Pumped::Closed : Pumped::Nothing;
}

// Checks the condition after each drain, not after each byte: text drawn and erased within one
// drain goes unnoticed. Closed output ends the wait early, with one last check.
bool PtySession::wait_until(const ScreenCondition& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    read_available();
    while (!condition(terminal_)) {
        const int left = milliseconds_until(deadline);
        if (left == 0 || pump(left) == Pumped::Closed) return condition(terminal_);
    }
    return true;
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_until(
        [text](const VirtualTerminal& screen) {
            // Rows count from 1 and are searched one at a time, so text that wraps onto the next
            // row is not found.
            for (int row = 1; row <= screen.rows(); ++row)
                if (screen.row_text(row).find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

bool PtySession::wait_for_text(int row, std::string_view text, std::chrono::milliseconds timeout) {
    return wait_until(
        [row, text](const VirtualTerminal& screen) {
            return screen.row_text(row).find(text) != std::string::npos;
        },
        timeout);
}

bool PtySession::wait_for_cursor(int row, int column, std::chrono::milliseconds timeout) {
    return wait_until(
        [row, column](const VirtualTerminal& screen) {
            return screen.cursor_row() == row && screen.cursor_column() == column;
        },
        timeout);
}

void PtySession::pump_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (int left = milliseconds_until(deadline); left > 0; left = milliseconds_until(deadline)) {
        if (pump(left) == Pumped::Closed) {
            // Nothing more can arrive; let the time pass all the same.
            poll(nullptr, 0, milliseconds_until(deadline));
        }
    }
}

std::string PtySession::screen_text() const {
    std::ostringstream out;
    out << "screen " << terminal_.rows() << " x " << terminal_.columns() << ", cursor at row "
        << terminal_.cursor_row() << " column " << terminal_.cursor_column()
        << (terminal_.cursor_visible() ? " (shown)" : " (hidden)")
        << (terminal_.alternate_screen() ? ", alternate screen" : ", main screen") << "\n";
    for (int row = 1; row <= terminal_.rows(); ++row) {
        // Single-digit rows are padded to line up with two-digit ones, and the bars make trailing
        // blanks visible.
        out << (row < 10 ? " " : "") << row << " |" << terminal_.row_text(row) << "|\n";
    }
    return out.str();
}

// With options 0 this blocks until the child ends; with WNOHANG wait4 returns 0 for a running
// child and the result is false. Later calls return true without waiting again, since the pid is
// free for reuse after the first success.
bool PtySession::try_reap(int options) {
    if (end_.ended) return true;
    int status = 0;
    rusage usage{};
    pid_t got;
    do {
        got = wait4(pid_, &status, options, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return false;
    end_.ended = true;
    end_.exited = WIFEXITED(status);
    end_.status = end_.exited ? WEXITSTATUS(status) : -1;
    end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The /proc entry vanishes with the reaping, so the usage from wait4 is kept for cpu_time.
    final_cpu_time_ = timeval_to_time(usage.ru_utime) + timeval_to_time(usage.ru_stime);
    return true;
}

// Waits for the program and for its output to end, so that the screen holds the last bytes. On a
// timeout the result may be still running, or ended while another process holds the slave open.
ProcessEnd PtySession::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    read_available();
    try_reap(WNOHANG);
    const auto output_open = [this] { return master_ >= 0 && !output_ended_; };
    while (!end_.ended || output_open()) {
        // The shell's side keeps the output open: once the program has ended,
        // note what it left unread and let go, so its last bytes end with EIO.
        if (end_.ended && shell_side_ >= 0) {
            leftover_input_ = waiting_input(shell_side_);
            close(shell_side_);
            shell_side_ = -1;
        }
        const int left = milliseconds_until(deadline);
        if (left == 0) break;
        std::array<pollfd, 2> watched{};
        int count = 0;
        // Each descriptor is watched only until its end is seen. A finished one stays ready and
        // would make every poll return at once.
        if (output_open()) watched[count++] = {.fd = master_, .events = POLLIN, .revents = 0};
        if (!end_.ended) watched[count++] = {.fd = pidfd_, .events = POLLIN, .revents = 0};
        if (poll(watched.data(), static_cast<nfds_t>(count), left) < 0 && errno != EINTR)
            throw_errno("poll");
        read_available();
        try_reap(WNOHANG);
    }
    return end_;
}

// Nothing is read between the two steps, so what the program draws in answer to the new size lands
// on an emulator that already has it.
void PtySession::resize(int rows, int columns) {
    resize_window_only(rows, columns);
    terminal_.resize(rows, columns);
}

// The kernel sends SIGWINCH to the foreground group only if the size really changes. terminal_
// keeps its old size here.
void PtySession::resize_window_only(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw_errno("TIOCSWINSZ");
}

std::size_t PtySession::peak_memory() const {
    if (end_.ended) return 0;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line gives the peak resident size in kB after a six-character label: 5120 there
        // returns 5120 * 1024 = 5242880 bytes.
        if (!line.starts_with("VmHWM:")) continue;
        std::istringstream fields(line.substr(6));
        std::size_t kilobytes = 0;
        fields >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

void PtySession::send_signal(int signal) {
    if (end_.ended) return; // the pid may belong to someone else by now
    // Reaches the program alone, not its group. A program that has ended but is not yet reaped
    // still owns its pid, so the call succeeds without effect.
    if (kill(pid_, signal) != 0) throw_errno("kill");
}

// Closing the master makes the kernel send SIGHUP to the session leader. Afterwards pump reports
// Closed, while send, slave_modes and fill_output throw.
void PtySession::hang_up() {
    if (master_ < 0) return;
    close(master_);
    master_ = -1;
}

termios PtySession::slave_modes() const {
    // On Linux the master answers for the slave's modes, even after the child
    // has closed every copy of the slave.
    termios modes{};
    if (master_ < 0) throw std::logic_error("slave_modes after hang_up");
    if (tcgetattr(master_, &modes) != 0) throw_errno("tcgetattr");
    return modes;
}

// While the shell's side is open the count is live; wait_for_exit saves the last one just before
// closing it.
std::size_t PtySession::unread_input() const {
    if (shell_side_ >= 0) return waiting_input(shell_side_);
    return leftover_input_;
}

// Lets a caller find out beforehand whether cpu_time can work on a running program, as it throws
// when /proc gives nothing.
bool process_table_readable() {
    return access("/proc/self/stat", R_OK) == 0;
}

std::chrono::nanoseconds PtySession::cpu_time() const {
    if (end_.ended) return final_cpu_time_;
    std::ifstream stat_file("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: count fields after the last ')'.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) throw std::runtime_error("unreadable /proc stat");
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    // Fields 3 to 13 (state ... cmajflt) come before utime and stime.
    for (int skipped = 3; skipped <= 13; ++skipped)
        fields >> field;
    unsigned long long user_ticks = 0;
    unsigned long long system_ticks = 0;
    fields >> user_ticks >> system_ticks;
    return ticks_to_time(user_ticks + system_ticks);
}

// Equal modes give an empty string.
std::string mode_differences(const termios& before, const termios& after) {
    std::ostringstream out;
    describe_flags(out, "c_iflag", before.c_iflag, after.c_iflag,
                   {{BRKINT, "BRKINT"},
                    {ICRNL, "ICRNL"},
                    {INLCR, "INLCR"},
                    {IGNCR, "IGNCR"},
                    {INPCK, "INPCK"},
                    {ISTRIP, "ISTRIP"},
                    {IXON, "IXON"},
                    {IXOFF, "IXOFF"},
                    {IUTF8, "IUTF8"}});
    describe_flags(out, "c_oflag", before.c_oflag, after.c_oflag,
                   {{OPOST, "OPOST"}, {ONLCR, "ONLCR"}});
    describe_flags(out, "c_cflag", before.c_cflag, after.c_cflag,
                   {{CSIZE, "CSIZE"}, {PARENB, "PARENB"}, {CREAD, "CREAD"}});
    describe_flags(out, "c_lflag", before.c_lflag, after.c_lflag,
                   {{ICANON, "ICANON"},
                    {ECHO, "ECHO"},
                    {ECHOE, "ECHOE"},
                    {ECHOK, "ECHOK"},
                    {ECHONL, "ECHONL"},
                    {ECHOCTL, "ECHOCTL"},
                    {ECHOKE, "ECHOKE"},
                    {ISIG, "ISIG"},
                    {IEXTEN, "IEXTEN"},
                    {TOSTOP, "TOSTOP"}});
    // The values are printed as numbers through int, since cc_t is a character type and would come
    // out as raw control characters.
    for (std::size_t index = 0; index < NCCS; ++index) {
        if (before.c_cc[index] != after.c_cc[index])
            out << "c_cc[" << index << "] " << int(before.c_cc[index]) << " -> "
                << int(after.c_cc[index]) << "; ";
    }
    if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after))
        out << "speed changed; ";
    return out.str();
}

// Only counts: the bytes stay queued and the screen does not change. After hang_up the answer is
// 0, not an exception.
std::size_t PtySession::unread_output() const {
    int count = 0;
    if (master_ < 0 || ioctl(master_, FIONREAD, &count) != 0) return 0;
    return static_cast<std::size_t>(count);
}

bool PtySession::has_ended_unreaped() const {
    if (end_.ended) return true;
    // With WNOHANG waitid also returns 0 when nothing has ended, leaving si_pid at the zero set
    // here, hence the comparison with pid_. WNOWAIT leaves the status and usage for try_reap.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

// Reads no output while waiting, unlike wait_for_exit, so a program blocked on a full terminal
// stays blocked.
bool PtySession::ends_within(std::chrono::milliseconds limit) const {
    return test_support::eventually([this] { return has_ended_unreaped(); }, limit);
}

std::size_t PtySession::fill_output() {
    if (master_ < 0) throw std::logic_error("fill_output after hang_up");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw_errno("ptsname_r");
    // O_NONBLOCK makes a full terminal answer EAGAIN instead of blocking the test, and O_NOCTTY
    // keeps it from becoming the runner's controlling terminal.
    const int writer = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (writer < 0) throw_errno("open the terminal");
    const std::string filler(1024, '.');
    std::size_t total = 0;
    for (;;) {
        const ssize_t written = write(writer, filler.data(), filler.size());
        if (written > 0) {
            // Counts what was accepted, which can be less than the 1024 bytes offered. The dots
            // stay queued and reach terminal_ at the next read.
            total += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) throw_errno("write to the terminal");
        // The kernel moves queued output on behind our back, which makes room
        // again for a moment: full means no room for a while.
        pollfd room{.fd = writer, .events = POLLOUT, .revents = 0};
        if (poll(&room, 1, static_cast<int>(QuietForFull.count())) <= 0) break;
    }
    close(writer);
    return total;
}

} // namespace e2e
