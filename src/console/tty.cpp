// The terminal as a device: modes, size, reads, writes and signals.
#include "console/tty.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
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

// The crash handler runs here, so that a stack overflow can still hand back.
alignas(16) char crash_stack[64 * 1024];

void (*crash_restore)() = nullptr;

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HandledSignals)
        sigaddset(&set, signal);
    return set;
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
    raw.c_cflag |= CS8;         // eight-bit bytes
    raw.c_cc[VMIN] = 1;         // a read waits for at least one byte (after poll said so)
    raw.c_cc[VTIME] = 0;        // with no timer: timing is the decoder's business
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void restore_modes(int fd) {
    if (modes_saved) tcsetattr(fd, TCSANOW, &saved_modes);
}

WindowSize window_size(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
    return {size.ws_row, size.ws_col};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone left the terminal non-blocking: wait until it drains.
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, 1000) < 0 && errno != EINTR) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool write_within(int fd, std::string_view bytes, int timeout_ms) {
    while (!bytes.empty()) {
        pollfd out{fd, POLLOUT, 0};
        const int ready = poll(&out, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (out.revents & POLLOUT) == 0) return false;
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0)
            bytes.remove_prefix(static_cast<std::size_t>(written));
        else if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
    return true;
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

void stop_process() {
    // SIGCONT stays blocked so that the resume is seen by wait_for_signal.
    kill(getpid(), SIGSTOP);
}

void on_crash(void (*restore)()) {
    crash_restore = restore;
    stack_t stack{};
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = crash_handler;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : CrashSignals)
        sigaction(signal, &action, nullptr);
}

} // namespace console::tty
