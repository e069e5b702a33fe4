#pragma once
// The key reader: a thread that waits on the console's input and hands the
// keys of its key records to the program, and tells of a resize.

#include "host/windows/console.h"
#include "machine/keys.h"

namespace host::windows {

// False when no thread could be started. Ends at stop, or when the input is
// gone (`input_lost` then runs on the thread).
bool start_key_reader(const ConsoleHandles& handles, void (*input_lost)());
// Wakes the thread and waits for it: no record is read after it. Not from
// the thread itself; twice, or without a start, does nothing.
void stop_key_reader();
// A key from outside the records (the console's Ctrl+C, where it sends it
// as an event), in order with theirs. Any thread.
void press_from_outside(const machine::Keystroke& key);

} // namespace host::windows
