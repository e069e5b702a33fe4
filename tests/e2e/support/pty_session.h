#pragma once
// A program running in a pseudo-terminal, its screen read through a real
// terminal emulator. The base of every end-to-end test.
//
//   e2e::PtySession session({.program = CUPIDOMETRON_BINARY});
//   ASSERT_TRUE(session.wait_for_text("Cupidometron")) << session.screen_text();
//   session.send(e2e::keys::F2);
//   e2e::ProcessEnd end = session.wait_for_exit();
//   EXPECT_TRUE(end.exited && end.status == 0) << end;
//   EXPECT_EQ(e2e::mode_differences(session.initial_modes(), session.slave_modes()), "");
//
// Output is read only inside the waits (poll on the master), so what a test
// sees changes only when it asks, and never behind its back.

#include "common/slow_build.h"
#include "support/virtual_terminal.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Whether /proc shows the system's processes: cpu_time() and the tests that
// look at a process's memory or job state read them there, and skip where
// it does not.
bool process_table_readable();

// How many times longer the waits are in a build that runs many times slower.
inline constexpr int SlowBuildWaits = test_support::SlowBuild ? 3 : 1;

// Long enough for a loaded machine; a passing test never waits this long.
inline constexpr std::chrono::milliseconds DefaultTimeout = SlowBuildWaits * 30s;

// However the terminal behaves, every way out ends the process this soon. The
// program's own waits at the end are a fraction of it; the rest is room for a
// loaded machine, while a program that never ends still shows.
inline constexpr std::chrono::milliseconds EndLimit = SlowBuildWaits * 5s;

struct Launch {
    std::string program{};
    std::vector<std::string> arguments{}; // after argv[0], which is `program`
    // "NAME=value" entries added to the inherited environment, replacing any of the
    // same name; TERM is xterm-256color unless given here, and the locale is
    // LC_ALL=C.UTF-8 unless LC_ALL, LC_CTYPE or LANG is (the inherited ones
    // never pass). An entry without "=" is passed as it is.
    std::vector<std::string> environment{};
    std::vector<std::string> unset_environment{}; // names removed from what is inherited
    int rows = 25;
    int columns = 80;
    // The output speed the terminal reports, as a serial line's does (B0: the
    // pseudo-terminal's own). The emulator still reads at once.
    speed_t output_speed = B0;
    // How the emulator reads the program's output (set the locale to match).
    Charset charset = Charset::Utf8;
    // Output flags (OPOST, ONLCR, OCRNL...) set and cleared on the terminal
    // before the start, as `stty` in an earlier command may have left them.
    tcflag_t output_flags_set = 0;
    tcflag_t output_flags_cleared = 0;
    // The terminal stays open on this side too, as the shell that started the
    // program holds it: what the program leaves unread stays there to see.
    bool shell_side = false;
    // The program still leads its own session, but its process group is not
    // orphaned, as under a shell's job control: a stand-in keeps a member in
    // it whose parent is in another group of the session. Without it the
    // group is orphaned, as under setsid or ssh -tt.
    bool job_control = false;
};

// How the child ended, as waitpid reported it.
struct ProcessEnd {
    bool ended = false;  // false: still running when the wait gave up
    bool exited = false; // ended by exit(); `status` holds the exit status
    int status = -1;
    int signal = 0; // the signal that killed it; 0 if it exited
};
std::ostream& operator<<(std::ostream& out, const ProcessEnd& end);

// Typed keys, byte for byte as terminals send them.
namespace keys {
// xterm, VTE, konsole, kitty, alacritty...
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view F2 = "\x1bOQ";
inline constexpr std::string_view F3 = "\x1bOR";
inline constexpr std::string_view F4 = "\x1bOS";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view F6 = "\x1b[17~";
inline constexpr std::string_view F7 = "\x1b[18~";
inline constexpr std::string_view F8 = "\x1b[19~";
inline constexpr std::string_view F9 = "\x1b[20~";
inline constexpr std::string_view F10 = "\x1b[21~";
inline constexpr std::string_view F11 = "\x1b[23~";
inline constexpr std::string_view F12 = "\x1b[24~";
inline constexpr std::string_view ShiftF1 = "\x1b[1;2P";
inline constexpr std::string_view AltF1 = "\x1b[1;3P";
inline constexpr std::string_view CtrlF1 = "\x1b[1;5P";
inline constexpr std::string_view ShiftF2 = "\x1b[1;2Q";
inline constexpr std::string_view AltF2 = "\x1b[1;3Q";
inline constexpr std::string_view CtrlF2 = "\x1b[1;5Q";
// The Linux console and rxvt.
inline constexpr std::string_view LinuxF1 = "\x1b[[A";
inline constexpr std::string_view LinuxF2 = "\x1b[[B";
inline constexpr std::string_view RxvtF1 = "\x1b[11~";
inline constexpr std::string_view RxvtF2 = "\x1b[12~";

inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Escape = "\x1b";
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view CtrlZ = "\x1a";
inline constexpr std::string_view CtrlBackslash = "\x1c";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view ShiftLeft = "\x1b[1;2D";
inline constexpr std::string_view AltLeft = "\x1b[1;3D";
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view RxvtShiftLeft = "\x1b[d";
} // namespace keys

using ScreenCondition = std::function<bool(const VirtualTerminal&)>;

class PtySession {
  public:
    // Starts the program as a session leader with the pty as its controlling
    // terminal. Throws std::system_error when the pty cannot be made or the
    // program cannot be executed.
    explicit PtySession(const Launch& launch);
    // Kills the child (and its process group) if it still runs, and reaps it.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    const VirtualTerminal& terminal() const { return terminal_; }

    // Writes the bytes in one go, as a terminal does for one key press.
    void send(std::string_view bytes);

    // Reads output until `condition` holds; false if the timeout passes first or
    // the output has ended without it holding.
    bool wait_until(const ScreenCondition& condition,
                    std::chrono::milliseconds timeout = DefaultTimeout);
    // `text` (UTF-8) anywhere on the screen, or anywhere in one row (1-based).
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = DefaultTimeout);
    bool wait_for_text(int row, std::string_view text,
                       std::chrono::milliseconds timeout = DefaultTimeout);
    bool wait_for_cursor(int row, int column, std::chrono::milliseconds timeout = DefaultTimeout);
    // Keeps reading output for the whole of `duration`, for checks on what the
    // program does while left alone (CPU use, output while idle).
    void pump_for(std::chrono::milliseconds duration);

    // Every row between bars (so trailing blanks show), with the cursor and
    // modes: for failure messages.
    std::string screen_text() const;

    // Reads output until the child has ended and the pty has reported end of
    // output, so the final screen is complete.
    ProcessEnd wait_for_exit(std::chrono::milliseconds timeout = DefaultTimeout);

    // Sets the pty's window size (the kernel sends SIGWINCH) and the emulator's.
    void resize(int rows, int columns);
    // The pty's window size alone (the kernel sends SIGWINCH); the emulator
    // keeps its own, for windows too big to emulate.
    void resize_window_only(int rows, int columns);
    void send_signal(int signal);
    // Closes the master: the child gets SIGHUP and then EIO on the terminal.
    void hang_up();

    // The modes of the slave side as the session started, and as they are now.
    const termios& initial_modes() const { return initial_modes_; }
    termios slave_modes() const;

    // Bytes the program has written that no wait has read yet: for tests of a
    // terminal that stops reading.
    std::size_t unread_output() const;
    // Whether the child has ended, without reading its output or reaping it.
    bool has_ended_unreaped() const;
    // Waits up to `limit` for the child to end, reading none of its output.
    bool ends_within(std::chrono::milliseconds limit) const;
    // A second writer fills the terminal's output until it takes no more, as
    // a terminal that stopped reading would leave it. Returns the bytes written.
    std::size_t fill_output();

    // Bytes typed into the terminal that its reader could still read: what
    // the shell would get after the program. Needs Launch::shell_side.
    std::size_t unread_input() const;
    // The most memory the child has held at once (VmHWM), in bytes; 0 once
    // it has ended.
    std::size_t peak_memory() const;

    // User plus system time of the child so far (all its threads); after it
    // has been reaped, its total.
    std::chrono::nanoseconds cpu_time() const;

  private:
    enum class Pumped { Nothing, Output, Closed };
    Pumped pump(int timeout_ms);
    bool read_available();
    bool try_reap(int options);

    VirtualTerminal terminal_;
    termios initial_modes_{};
    pid_t pid_ = -1;
    int master_ = -1;
    int shell_side_ = -1; // the terminal as the shell holds it, when asked
    std::size_t leftover_input_ = 0;
    int pidfd_ = -1;
    bool output_ended_ = false;
    ProcessEnd end_;
    std::chrono::nanoseconds final_cpu_time_{0};
};

// Human-readable list of what differs between two sets of terminal modes;
// empty when they are the same.
std::string mode_differences(const termios& before, const termios& after);

} // namespace e2e
