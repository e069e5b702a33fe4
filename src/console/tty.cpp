// The terminal as a device: modes, size, reads, writes and signals.
#include "console/tty.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace console::tty {
namespace {

termios saved_modes{};
bool modes_saved = false;

// Every signal whose default action ends the process without a core dump,
// plus job control and resize.
constexpr int HandledSignals[] = {SIGTERM,  SIGHUP,  SIGINT,  SIGQUIT, SIGTSTP,   SIGCONT,
                                  SIGWINCH, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGXCPU,  SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Room for the crash handler: the hand-back and the sanitizers' own frames.
constexpr std::size_t CrashStackSize = 64 * 1024;
// Without a wake pipe, how often a wait looks again.
constexpr std::int64_t NoWakePipeCheckNs = 10'000'000;

void (*crash_restore)() = nullptr;

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HandledSignals)
        sigaddset(&set, signal);
    return set;
}

struct ProcessIds {
    pid_t parent = -1;
    pid_t group = -1;
};

// The parent and process group of the process whose /proc entry is `name`;
// -1 for entries that are not processes, or processes gone meanwhile.
ProcessIds process_ids(const char* name) {
    if (*name < '0' || *name > '9') return {};
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[512];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return {};
    text[length] = '\0';
    // The command name may hold any character: the fields start after its last ')'.
    const char* after_name = std::strrchr(text, ')');
    ProcessIds ids;
    char state = 0;
    if (after_name == nullptr ||
        std::sscanf(after_name + 1, " %c %d %d", &state, &ids.parent, &ids.group) != 3)
        return {};
    return ids;
}

void crash_handler(int signal) {
    if (crash_restore != nullptr) crash_restore();
    // SA_RESETHAND put the default action back: raising again ends the process.
    raise(signal);
}

} // namespace

bool is_terminal(int fd) {
    return isatty(fd) == 1;
}

bool save_modes(int fd) {
    modes_saved = tcgetattr(fd, &saved_modes) == 0;
    return modes_saved;
}

bool enter_raw_mode(int fd) {
    if (!modes_saved) return false;
    termios raw = saved_modes;
    raw.c_iflag &= ~(IGNBRK     // a break arrives as a byte we can ignore, never a signal
                     | BRKINT   // a break must not flush input or raise SIGINT
                     | PARMRK   // no parity marks mixed into the key bytes
                     | ISTRIP   // keep bit 8: UTF-8 input needs it
                     | INLCR    // keep LF as LF
                     | IGNCR    // keep CR: it is Enter
                     | ICRNL    // ... and do not turn it into LF
                     | IXON);   // Ctrl+S and Ctrl+Q are keys, not flow control
    raw.c_lflag &= ~(ECHO       // the editor echoes what it accepts, in place
                     | ICANON   // keys arrive one by one, not by lines
                     | ISIG     // Ctrl+C, Ctrl+Z and Ctrl+\ are keys to the program
                     | IEXTEN); // Ctrl+V is a key too
    raw.c_oflag &= ~OPOST;      // bytes go out as written: no CR added to LF, none made LF
    raw.c_cflag |= CS8;         // eight-bit bytes
    raw.c_cc[VMIN] = 1;         // a read waits for at least one byte (after poll said so)
    raw.c_cc[VTIME] = 0;        // with no timer: timing is the decoder's business
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void restore_modes(int fd) {
    if (modes_saved) tcsetattr(fd, TCSANOW, &saved_modes);
}

void discard_input(int fd) {
    tcflush(fd, TCIFLUSH);
}

WindowSize window_size(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
    return {size.ws_row, size.ws_col};
}

int open_output(int fd) {
    char name[PATH_MAX];
    if (ttyname_r(fd, name, sizeof name) != 0) return -1;
    const int output = open(name,
                            O_RDWR            // as the terminal's own descriptors are
                                | O_NONBLOCK  // a write takes what fits and never waits
                                | O_NOCTTY    // opening it again never makes it ours to control
                                | O_CLOEXEC); // not handed on to anything we might run
    if (output < 0) return -1;
    // The name must still lead to the terminal `fd` is.
    struct stat found {};
    struct stat opened {};
    if (fstat(fd, &found) != 0 || fstat(output, &opened) != 0 || found.st_rdev != opened.st_rdev) {
        close(output);
        return -1;
    }
    return output;
}

std::int64_t line_bytes_per_second(int fd) {
    termios modes{};
    if (tcgetattr(fd, &modes) != 0) return 0;
    struct Speed {
        speed_t code;
        std::int64_t baud;
    };
    // B38400 is left out: a pseudo-terminal reports it until someone sets a
    // speed, so on its own it says nothing of the line.
    static constexpr Speed Speeds[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},   {B2400, 2400},
        {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B57600, 57600}, {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    const speed_t speed = cfgetospeed(&modes);
    for (const Speed& known : Speeds)
        // Ten bits a byte on the line: a start bit, eight data bits, a stop bit.
        if (known.code == speed) return known.baud / 10;
    return 0;
}

std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone left the descriptor non-blocking: wait until it drains.
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, 1000) < 0 && errno != EINTR) return false;
        } else {
            return false;
        }
    }
    return true;
}

long write_some(int fd, std::string_view bytes) {
    for (;;) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written >= 0) return written;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool write_by(int fd, std::string_view bytes, std::int64_t deadline_ns) {
    while (!bytes.empty()) {
        const long written = write_some(fd, bytes);
        if (written < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (bytes.empty() || written > 0) continue;
        const std::int64_t left_ns = deadline_ns - now_ns();
        if (left_ns <= 0) return false;
        // POLLOUT promises some room, not room for everything: write_some takes what fits.
        pollfd out{fd, POLLOUT, 0};
        const int timeout_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
        if (poll(&out, 1, timeout_ms) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
    return true;
}

WakePipe open_wake_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    return {ends[0], ends[1]};
}

void wake(const WakePipe& pipe) {
    const char byte = 1;
    while (write(pipe.write_end, &byte, 1) < 0 && errno == EINTR) {}
}

void drain_wakes(const WakePipe& pipe) {
    char bytes[64];
    for (;;) {
        const ssize_t count = read(pipe.read_end, bytes, sizeof bytes);
        if (count > 0 || (count < 0 && errno == EINTR)) continue;
        return;
    }
}

void wait_for_wake_or_room(const WakePipe& pipe, int output_fd, std::int64_t deadline_ns) {
    pollfd fds[2] = {{pipe.read_end, POLLIN, 0}, {output_fd, POLLOUT, 0}};
    timespec timeout{};
    const timespec* limit = nullptr;
    // Without a pipe nothing could wake the wait: look again now and then.
    if (pipe.read_end < 0) {
        const std::int64_t soon = now_ns() + NoWakePipeCheckNs;
        deadline_ns = deadline_ns < 0 ? soon : std::min(deadline_ns, soon);
    }
    if (deadline_ns >= 0) {
        const std::int64_t left_ns = std::max<std::int64_t>(0, deadline_ns - now_ns());
        timeout = {static_cast<time_t>(left_ns / 1'000'000'000),
                   static_cast<long>(left_ns % 1'000'000'000)};
        limit = &timeout;
    }
    ppoll(fds, output_fd >= 0 ? 2 : 1, limit, nullptr);
}

InputStatus wait_for_input(int fd, int wake_fd, int timeout_ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? InputStatus::TimedOut : InputStatus::Closed;
    if (ready == 0) return InputStatus::TimedOut;
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return InputStatus::Woken;
    if (fds[0].revents & POLLIN) return InputStatus::Ready;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return InputStatus::Closed;
    return InputStatus::TimedOut;
}

long read_input(int fd, std::span<std::uint8_t> buffer) {
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count > 0) return count;
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1; // end of file, EIO after a hang-up, or a failed terminal
}

void block_handled_signals() {
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed terminal shows up as a failed write, not as a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
}

int wait_for_signal() {
    const sigset_t set = handled_set();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) return signal;
    }
}

void die_by_signal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // the signal's default action does not end the process
}

// A SIGCONT, or an ending signal, waits to be taken by wait_for_signal.
bool resume_or_end_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal : HandledSignals)
        if (signal != SIGTSTP && signal != SIGWINCH && sigismember(&pending, signal) == 1)
            return true;
    return false;
}

void stop_process() {
    // Sending a stop signal discards a pending SIGCONT: one that came during
    // the hand-back would be lost, and nothing would resume us. Left pending,
    // it is the resume wait_for_signal sees next. An ending signal that came
    // meanwhile ends us now rather than after the next resume.
    if (resume_or_end_pending()) return;
    // SIGCONT stays blocked so that the resume is seen by wait_for_signal.
    kill(getpid(), SIGSTOP);
}

bool process_group_orphaned() {
    DIR* processes = opendir("/proc");
    // Without a process list, stopping is the safer guess: the shell expects it.
    if (processes == nullptr) return false;
    const pid_t group = getpgrp();
    const pid_t session = getsid(0);
    bool orphaned = true;
    while (const dirent* entry = readdir(processes)) {
        const ProcessIds member = process_ids(entry->d_name);
        if (member.group != group) continue;
        // One member whose parent is in another group of our session, a
        // shell with job control, is enough for a resume to come.
        if (getpgid(member.parent) != group && getsid(member.parent) == session) {
            orphaned = false;
            break;
        }
    }
    closedir(processes);
    return orphaned;
}

void on_crash(void (*restore)()) {
    crash_restore = restore;
    static const CrashStack for_this_thread;
    struct sigaction action {};
    action.sa_handler = crash_handler;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : CrashSignals)
        sigaction(signal, &action, nullptr);
}

CrashStack::CrashStack() : memory_(std::malloc(CrashStackSize)) {
    if (memory_ == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = CrashStackSize;
    sigaltstack(&stack, nullptr);
}

CrashStack::~CrashStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory_);
}

} // namespace console::tty
