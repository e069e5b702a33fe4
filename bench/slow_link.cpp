// A slow line between a program and the terminal it runs in: the program
// gets a pseudo-terminal of its own, whose output reaches this terminal at
// most baud / 10 bytes a second (ten bits a byte, as on a serial line); keys
// go the other way at once. The program's terminal reports the line's speed,
// as a serial line's does, and like a serial port it holds what the line has
// yet to carry in a transmit queue of its own, which the program can drop
// (tcflush with TCOFLUSH).
//
//   slow_link BAUD program [arguments...]
//
// Exits with the program's status (128 + the signal when a signal ended it).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The line moves bytes in slices this long, so that a byte never arrives
// much before its time.
constexpr std::int64_t SliceNs = 1'000'000;
// A serial port's transmit queue: what the program has written and the line
// has not carried yet. Past this the program's writes wait, as they would.
constexpr std::size_t TransmitQueueBytes = 4096;

std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

speed_t speed_code(long baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Reads what the program wrote into the transmit queue: false once its side
// is closed. In packet mode the terminal says when the program dropped the
// queue.
bool take_output(int master, std::string& queue) {
    char bytes[1 + TransmitQueueBytes];
    const std::size_t room = TransmitQueueBytes - queue.size();
    const ssize_t count = read(master, bytes, 1 + room);
    if (count < 0) return errno == EINTR || errno == EAGAIN;
    if (count == 0) return false;
    if (bytes[0] == TIOCPKT_DATA)
        queue.append(bytes + 1, static_cast<std::size_t>(count - 1));
    else if (bytes[0] & TIOCPKT_FLUSHWRITE)
        queue.clear();
    return true;
}

// Forwards until the program's side is closed and the line has carried what
// it wrote; returns its status.
int relay(int master, pid_t child, std::int64_t bytes_per_second) {
    const auto slice = static_cast<std::size_t>(
        std::max<std::int64_t>(1, bytes_per_second * SliceNs / 1'000'000'000));
    std::int64_t line_free = now_ns();
    bool input_open = true;
    bool output_open = true;
    std::string queue;
    while (output_open || !queue.empty()) {
        const std::int64_t now = now_ns();
        if (now >= line_free && !queue.empty()) {
            const std::size_t count = std::min(slice, queue.size());
            write_all(STDOUT_FILENO, queue.data(), count);
            queue.erase(0, count);
            line_free = std::max(line_free, now) + static_cast<std::int64_t>(count) *
                                                       std::int64_t{1'000'000'000} /
                                                       bytes_per_second;
            continue;
        }
        const bool take = output_open && queue.size() < TransmitQueueBytes;
        pollfd fds[2] = {{master, static_cast<short>(take ? POLLIN : 0), 0},
                         {STDIN_FILENO, static_cast<short>(input_open ? POLLIN : 0), 0}};
        // To the nanosecond: a wait rounded up to whole milliseconds would
        // slow a line that moves one byte a millisecond to half its speed.
        const std::int64_t left = std::max<std::int64_t>(0, line_free - now);
        const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                            static_cast<long>(left % 1'000'000'000)};
        if (ppoll(fds, 2, queue.empty() ? nullptr : &wait, nullptr) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char keys[256];
            const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
            if (count > 0)
                write_all(master, keys, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
                input_open = false;
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            input_open = false;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) output_open = take_output(master, queue);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return exit_status_of(status);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: slow_link BAUD program [arguments...]\n");
        return 2;
    }
    const long baud = std::strtol(argv[1], nullptr, 10);
    const speed_t speed = speed_code(baud);
    if (speed == B0) {
        std::fprintf(stderr, "slow_link: no such line speed: %s\n", argv[1]);
        return 2;
    }
    termios outer{};
    winsize size{};
    if (tcgetattr(STDIN_FILENO, &outer) != 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) {
        std::fprintf(stderr, "slow_link: standard input must be a terminal\n");
        return 2;
    }
    // The program's terminal starts as this one was, at the line's speed.
    termios inner = outer;
    cfsetospeed(&inner, speed);
    cfsetispeed(&inner, speed);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &inner, &size);
    if (child < 0) {
        std::perror("slow_link: forkpty");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror("slow_link: exec");
        _exit(127);
    }
    // Told when the program drops its output, as a serial port would drop
    // its transmit queue.
    const int packet_mode = 1;
    ioctl(master, TIOCPKT, &packet_mode);
    // This terminal passes every byte through as it is, both ways.
    termios raw = outer;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const int status = relay(master, child, baud / 10);
    tcsetattr(STDIN_FILENO, TCSANOW, &outer);
    return status;
}
