#pragma once
// The terminal as a device: termios, poll, read and write. With signals.h,
// the only units that call the operating system.
// Every function takes its file descriptors so tests can pass pipes.

#include <cstdint>
#include <span>
#include <string_view>

namespace host::posix::tty {

bool is_terminal(int fd);

// Snapshot of the terminal's modes, taken once at start-up.
bool save_modes(int fd);
// Raw, unechoed input for the keyboard layer.
bool enter_raw_mode(int fd);
// Puts back the saved modes; async-signal-safe. It never waits for the
// output to drain (as TCSAFLUSH would): the terminal may have stopped reading.
void restore_modes(int fd);
// Drops what was typed and not yet read (as TCSAFLUSH does), what was
// written and not yet carried to the terminal, or both; false when the
// terminal would not. Async-signal-safe.
enum class Queued { Input, Output, Both };
bool discard_queued(int fd, Queued queued);
// Whether the two descriptors are the same terminal.
bool same_terminal(int fd, int other_fd);

struct WindowSize {
    int rows = 25;
    int columns = 80;
};
WindowSize window_size(int fd);

// A descriptor of our own for the terminal on `fd`, non-blocking, so that no
// write of ours can hang on a terminal that stopped reading. `fd` itself is
// shared with the shell: its flags must not change. -1 when it cannot be had.
int open_output(int fd);

// Bytes a second the line to the terminal on `fd` carries, by its output
// speed; 0 when the speed says nothing of the line.
std::int64_t line_bytes_per_second(int fd);

// The steady clock in nanoseconds (CLOCK_MONOTONIC); async-signal-safe.
std::int64_t now_ns();

// Writes everything, riding out partial writes, EINTR and EAGAIN. For
// descriptors that are not the terminal (standard error). Returns false when
// the descriptor is gone. Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

// One write that does not wait (`fd` from open_output): the count of bytes
// taken, 0 when the terminal has no room now, -1 when it is gone.
long write_some(int fd, std::string_view bytes);

// Writes everything unless `deadline_ns` (now_ns) comes first, waiting for
// room in between. False when it gave up or the terminal is gone.
// Async-signal-safe.
bool write_by(int fd, std::string_view bytes, std::int64_t deadline_ns);

// Waits until what was written to the terminal on `fd` has been carried,
// unless `deadline_ns` comes first (false then), as tcdrain does but with a
// bound. Where the system cannot tell what is queued, it waits for nothing.
// Async-signal-safe.
bool drain_by(int fd, std::int64_t deadline_ns);

// A self-pipe that wakes a blocked wait; both ends non-blocking.
struct WakePipe {
    int read_end = -1;
    int write_end = -1;
};
WakePipe open_wake_pipe();
void close_wake_pipe(WakePipe& pipe);
// Async-signal-safe; a pipe that is already full is already awake.
void wake(const WakePipe& pipe);
void drain_wakes(const WakePipe& pipe);
// Blocks until the pipe is woken, `output_fd` has room (-1: not asked), or
// `deadline_ns` passes (-1: no deadline). True when the pipe may hold wakes
// to drain: a wait that only timed out or found room leaves nothing to read.
bool wait_for_wake_or_room(const WakePipe& pipe, int output_fd, std::int64_t deadline_ns);

enum class InputStatus { Ready, Woken, TimedOut, Closed };
// Waits until `fd` has bytes, `wake_fd` is readable, or `timeout_ms` passes
// (-1: no time limit). Closed: the terminal hung up or failed.
InputStatus wait_for_input(int fd, int wake_fd, int timeout_ms);
// Reads what is there: the count of bytes, 0 when nothing was ready,
// -1 when the input is closed (end of file, EIO, hang-up).
long read_input(int fd, std::span<std::uint8_t> buffer);

} // namespace host::posix::tty
