// The terminal device: our own non-blocking descriptor, and writes that keep
// their deadline on a terminal that stopped reading.
#include "host/posix/tty.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace tty = host::posix::tty;

struct Pty {
    int master = -1;
    int slave = -1;
    Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        close(master);
        close(slave);
    }
};

// Writes until the terminal has taken no more for a while, as one nobody reads.
void fill(int fd) {
    const std::string block(1024, '.');
    for (auto quiet_since = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quiet_since < 100ms;) {
        if (tty::write_some(fd, block) > 0) quiet_since = std::chrono::steady_clock::now();
    }
}

std::int64_t ns_from_now(std::chrono::nanoseconds delay) {
    return tty::now_ns() + delay.count();
}

TEST(TtyOutput, OwnDescriptorIsNonBlockingAndLeavesTheSharedOneAlone) {
    Pty pty;
    const int flags_before = fcntl(pty.slave, F_GETFL);
    const int output = tty::open_output(pty.slave);
    ASSERT_GE(output, 0);
    EXPECT_NE(fcntl(output, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags_before);
    close(output);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(tty::open_output(pipe_ends[1]), -1);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(TtyOutput, WriteByGivesUpAtItsDeadlineOnAFullTerminal) {
    Pty pty;
    const int output = tty::open_output(pty.slave);
    ASSERT_GE(output, 0);
    fill(output);
    EXPECT_EQ(tty::write_some(output, "x"), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tty::write_by(output, "hand-back", ns_from_now(50ms)));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 50ms);
    EXPECT_LT(spent, 5s); // gives up, rather than waiting for a reader; room for a loaded machine
    close(output);
}

TEST(TtyOutput, WriteByFinishesOnceTheTerminalReadsAgain) {
    Pty pty;
    const int output = tty::open_output(pty.slave);
    ASSERT_GE(output, 0);
    fill(output);
    // Far more than the terminal holds, so it goes out only as it drains.
    const std::string bytes(64 * 1024, 'x');
    std::thread reader([&] {
        std::this_thread::sleep_for(20ms);
        char buffer[4096];
        std::size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t count = read(pty.master, buffer, sizeof buffer);
            if (count <= 0) break;
            std::string_view seen(buffer, static_cast<std::size_t>(count));
            for (char c : seen)
                if (c == 'x') ++total;
        }
    });
    EXPECT_TRUE(tty::write_by(output, bytes, ns_from_now(10s)));
    reader.join();
    close(output);
}

// A serial line's speed gives its byte rate (ten bits a byte); a
// pseudo-terminal's untouched 38400, or no terminal at all, gives none.
TEST(TtyLineSpeed, ByteRateFromTheOutputSpeed) {
    struct Case {
        speed_t speed;
        std::int64_t bytes_per_second;
    };
    for (const Case c : {Case{B9600, 960}, Case{B115200, 11'520}, Case{B2400, 240}, Case{B38400, 0},
                         Case{B0, 0}}) {
        SCOPED_TRACE(c.bytes_per_second);
        const Pty pty;
        termios modes{};
        ASSERT_EQ(tcgetattr(pty.slave, &modes), 0);
        cfsetospeed(&modes, c.speed);
        ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &modes), 0);
        EXPECT_EQ(tty::line_bytes_per_second(pty.slave), c.bytes_per_second);
    }
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(tty::line_bytes_per_second(pipe_ends[1]), 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(TtyModes, RefusedWhereThereIsNoTerminal) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_FALSE(tty::save_modes(pipe_ends[0]));
    // Raw mode needs the modes to come back to.
    EXPECT_FALSE(tty::enter_raw_mode(pipe_ends[0]));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

} // namespace
