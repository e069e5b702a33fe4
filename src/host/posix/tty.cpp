// The terminal as a device: modes, size, reads, writes and waits.
#include "host/posix/tty.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// pipe2 and ppoll are Linux's (and a few others'); plain POSIX has pipe with
// fcntl, and poll in milliseconds.
#if defined(__linux__) && defined(_GNU_SOURCE)
#define HAVE_PIPE2 1
#define HAVE_PPOLL 1
#else
#define HAVE_PIPE2 0
#define HAVE_PPOLL 0
#endif

namespace host::posix::tty {
namespace {

termios saved_modes{};
bool modes_saved = false;

// Without a wake pipe, how often a wait looks again.
constexpr std::int64_t NoWakePipeCheckNs = 10'000'000;
// How often a drain looks at the queue again.
constexpr std::int64_t DrainCheckNs = 1'000'000;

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

bool discard_queued(int fd, Queued queued) {
    const int which = queued == Queued::Input    ? TCIFLUSH
                      : queued == Queued::Output ? TCOFLUSH
                                                 : TCIOFLUSH;
    return tcflush(fd, which) == 0;
}

bool same_terminal(int fd, int other_fd) {
    struct stat one {};
    struct stat other {};
    return fstat(fd, &one) == 0 && fstat(other_fd, &other) == 0 && one.st_rdev == other.st_rdev;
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

bool drain_by(int fd, std::int64_t deadline_ns) {
#ifdef TIOCOUTQ
    // tcdrain itself has no bound: a terminal held by flow control would
    // keep it waiting for ever. So the queue is looked at until it is empty.
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
        const std::int64_t left_ns = deadline_ns - now_ns();
        if (left_ns <= 0) return false;
        const timespec pause{0, static_cast<long>(std::min(left_ns, DrainCheckNs))};
        nanosleep(&pause, nullptr);
    }
#else
    (void)fd;
    (void)deadline_ns;
    return true;
#endif
}

WakePipe open_wake_pipe() {
    int ends[2];
#if HAVE_PIPE2
    // Both flags at once: no thread that runs a program in between hands it the pipe.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {};
#else
    if (pipe(ends) != 0) return {};
    for (const int end : ends) {
        const bool flagged = fcntl(end, F_SETFD, FD_CLOEXEC) == 0 &&
                             fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK) == 0;
        if (!flagged) {
            close(ends[0]);
            close(ends[1]);
            return {};
        }
    }
#endif
    return {ends[0], ends[1]};
}

void close_wake_pipe(WakePipe& pipe) {
    if (pipe.read_end >= 0) close(pipe.read_end);
    if (pipe.write_end >= 0) close(pipe.write_end);
    pipe = {};
}

void wake(const WakePipe& pipe) {
    const char byte = 1;
    while (write(pipe.write_end, &byte, 1) < 0 && errno == EINTR) {}
}

void drain_wakes(const WakePipe& pipe) {
    char bytes[64];
    for (;;) {
        const ssize_t count = read(pipe.read_end, bytes, sizeof bytes);
        // Fewer than asked for: the pipe is empty now, no need to read again.
        if (count > 0 && static_cast<std::size_t>(count) < sizeof bytes) return;
        if (count > 0 || (count < 0 && errno == EINTR)) continue;
        return;
    }
}

bool wait_for_wake_or_room(const WakePipe& pipe, int output_fd, std::int64_t deadline_ns) {
    pollfd fds[2] = {{pipe.read_end, POLLIN, 0}, {output_fd, POLLOUT, 0}};
    // Without a pipe nothing could wake the wait: look again now and then.
    if (pipe.read_end < 0) {
        const std::int64_t soon = now_ns() + NoWakePipeCheckNs;
        deadline_ns = deadline_ns < 0 ? soon : std::min(deadline_ns, soon);
    }
    const nfds_t count = output_fd >= 0 ? 2 : 1;
    const std::int64_t left_ns =
        deadline_ns < 0 ? -1 : std::max<std::int64_t>(0, deadline_ns - now_ns());
#if HAVE_PPOLL
    // To the nanosecond: the frames' deadlines are finer than milliseconds.
    timespec timeout{};
    const timespec* limit = nullptr;
    if (left_ns >= 0) {
        timeout = {static_cast<time_t>(left_ns / 1'000'000'000),
                   static_cast<long>(left_ns % 1'000'000'000)};
        limit = &timeout;
    }
    const int ready = ppoll(fds, count, limit, nullptr);
#else
    // Rounded up, so the wait never ends before the deadline.
    const int ready =
        poll(fds, count, left_ns < 0 ? -1 : static_cast<int>((left_ns + 999'999) / 1'000'000));
#endif
    // An interrupted wait says nothing about the pipe: look at it then.
    return ready < 0 || fds[0].revents != 0;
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

} // namespace host::posix::tty
