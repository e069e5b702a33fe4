#pragma once
// The Windows console program's life: start-up, and every way it ends.

#include "machine/program_control.h"

namespace host::windows {

// Runs `program_main` in the console of standard input and output; never
// returns.
[[noreturn]] void start_program(machine::Routine program_main);

} // namespace host::windows
