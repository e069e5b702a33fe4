#pragma once
// The program's flow as the machine runs it: its start and end, and leaving
// a key handler for good.
//
// The machine is the PC the program runs on: the text screen, code page 437,
// keys and their traps, the line editor, number text, the extended
// arithmetic and run-time errors. It does no I/O and includes only itself;
// it reaches whatever runs it through host_hooks.h.

#include "machine/routine.h"

namespace machine {

// Runs `first`, and each routine a handler transfers control to, in its
// place; a routine that returns ends the program. Never returns.
[[noreturn]] void run_program(Routine first);
// The program's first step: every trap Off, no fault pending.
void init_program();
// The orderly end: the screen closed and shown, the terminal handed back,
// status 0.
[[noreturn]] void end_program();
// Leaves the running handler (and everything it interrupted) for good and
// runs `routine` in its place on a fresh stack, with no activation left open.
[[noreturn]] void transfer_control(Routine routine);

} // namespace machine
