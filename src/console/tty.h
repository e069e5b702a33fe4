#pragma once
// The only unit that touches the terminal: termios, signals, poll and write.
// Every function takes its file descriptors so tests can pass pipes.

#include <cstdint>
#include <span>
#include <string_view>

namespace console::tty {

bool is_terminal(int fd);

// Snapshot of the terminal's modes, taken once at start-up.
bool save_modes(int fd);
// Raw, unechoed input for the keyboard layer.
bool enter_raw_mode(int fd);
// Puts back the saved modes; async-signal-safe.
void restore_modes(int fd);

struct WindowSize {
    int rows = 25;
    int columns = 80;
};
WindowSize window_size(int fd);

// Writes everything, riding out partial writes, EINTR and EAGAIN.
// Returns false when the terminal is gone. Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

// As write_all, but gives up when the terminal takes no bytes for
// `timeout_ms`: for the hand-back, which must not hang on a stalled terminal.
bool write_within(int fd, std::string_view bytes, int timeout_ms);

enum class InputStatus { Ready, Woken, TimedOut, Closed };
// Waits until `fd` has bytes, `wake_fd` is readable, or `timeout_ms` passes
// (-1: no time limit). Closed: the terminal hung up or failed.
InputStatus wait_for_input(int fd, int wake_fd, int timeout_ms);
// Reads what is there: the count of bytes, 0 when nothing was ready,
// -1 when the input is closed (end of file, EIO, hang-up).
long read_input(int fd, std::span<std::uint8_t> buffer);

// Signals. The ones the program acts on (end, stop, resume, resize) are
// blocked in every thread and taken one at a time by wait_for_signal, so they
// are handled outside signal context. Call before any thread starts.
void block_handled_signals();
int wait_for_signal();
// Ends the process as `signal` would by default, after the terminal is handed back.
[[noreturn]] void die_by_signal(int signal);
// Stops the process (job control); returns when it is continued.
void stop_process();
// On a crash, `restore` (async-signal-safe) runs, then the default action.
void on_crash(void (*restore)());

} // namespace console::tty
