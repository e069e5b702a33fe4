#pragma once
// The key strings of the user's terminal, from its terminfo entry.

#include "render/key_decoder.h"

namespace host::posix {

// From the entry of `terminal` (a TERM value; nullptr, empty or unknown: no
// strings). Function keys, cursor and editing keys, keypad Enter, Backspace
// and Shift+Tab, with the modified forms the entry names. Never prints;
// `fd` is only looked at, never changed.
render::TerminalKeys terminal_keys(const char* terminal, int fd = -1);

// The user's terminal, from TERM; `fd` is its output.
render::TerminalKeys read_terminal_keys(int fd);

} // namespace host::posix
