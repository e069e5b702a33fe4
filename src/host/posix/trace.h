#pragma once
// A trace of the program's life on the terminal, for a user to send when a
// key does nothing: every byte that came in with its time, each key decoded
// from them, every byte written, what the terminal was found able to do, and
// how the program ended. One line a record:
//
//   0.001234 in \x1bOQ
//   0.001240 key F2
//   0.001301 out \x1b[?1049l
//
// The program never waits for the file: records go to a bounded buffer that
// a thread of its own writes out; when the buffer is full a record is
// dropped and counted, so a stalled or full disk only loses records.

#include "machine/keys.h"
#include "render/terminal_capabilities.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace host::posix::trace {

// Creates the file at `path` for the trace: a new file, mode 0600, never an
// existing file and never through a symbolic link. False, with errno set,
// when it cannot be created.
bool create(const char* path);
// Starts writing what is recorded to a descriptor that create() opened, or
// to `fd` where one is given (tests). Call after the signals are blocked.
bool start(int fd = -1);
bool active();

// Each is safe from any thread, allocates nothing and never waits for long.
void input(std::span<const std::uint8_t> bytes);
void dropped_input(std::size_t count);
void key(const machine::Keystroke& key);
void output(std::string_view bytes);
void capabilities(const render::TerminalCapabilities& capabilities, const char* terminal);
// The last record: how the program ends ("exit status ", 0), with a number
// where there is one. Waits a moment at most for what is recorded to reach
// the file.
void finish(std::string_view reason, int number = -1);

// Records dropped because the buffer was full.
std::uint64_t dropped_records();

} // namespace host::posix::trace
