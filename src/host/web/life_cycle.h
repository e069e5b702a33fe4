#pragma once
// The program's life in a browser page: the page's screen is taken over at
// once, and the routines run until the program ends.
//
// The browser host fills the seam (host/platform.h) with one thread, no
// signals and no modes: it may use the host layer, the renderer and the
// machine; only the web build's entry point includes it.

#include "machine/routine.h"

namespace host::web {

// Takes over the page's screen, runs program_main and never returns.
[[noreturn]] void start_program(machine::Routine program_main);

} // namespace host::web
