#pragma once
// The program's life as a POSIX process: it takes the terminal over, runs,
// and hands the terminal back on every way out, signals and crashes included.
//
// The POSIX host fills the seam (host/platform.h) with termios, signals,
// threads and terminfo: it may use the host layer, the renderer and the
// machine, and it alone includes the operating system's headers.

#include "machine/program_control.h"

namespace console {

// Takes over the terminal on standard input and output, runs program_main
// and never returns.
[[noreturn]] void start_program(Routine program_main);

} // namespace console
