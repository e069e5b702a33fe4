#pragma once
// The program's life as a POSIX process: it takes the terminal over, runs,
// and hands the terminal back on every way out, signals and crashes included.
//
// The POSIX host fills the seam (host/platform.h) with termios, signals,
// threads and terminfo: it may use the host layer, the renderer and the
// machine, and it alone includes the operating system's headers.

#include "machine/program_control.h"

namespace host::posix {

// Takes over the terminal on standard input and output, runs program_main
// and never returns. With `trace_path`, the terminal's bytes and keys are
// recorded in a new file there (host/posix/trace.h); one that cannot be
// created ends the start with status 2, the terminal untouched.
[[noreturn]] void start_program(machine::Routine program_main, const char* trace_path = nullptr);

} // namespace host::posix
