#pragma once
// The program's life as a process: it takes the terminal over, runs, and
// hands the terminal back on every way out.

namespace console {

// The routine a program hands to start_program, and the form of a key handler.
using Routine = void (*)();

// Takes over the terminal, runs program_main and never returns.
[[noreturn]] void start_program(Routine program_main);
void init_program();
[[noreturn]] void end_program();
// The keyboard layer found the terminal gone (end of input, hang-up): the
// terminal is handed back and the process ends.
[[noreturn]] void terminal_lost();

} // namespace console
