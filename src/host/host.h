#pragma once
// The seam's other half: how a platform starts the program and tells it what
// happened. With platform.h (what the platform gives: terminal bytes out,
// the clock, waits, the end) and typed_input.h (what is typed, in), all a
// platform needs.

#include "host/platform.h"
#include "machine/program_control.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"

#include <string_view>

namespace host {

// Once, first, before any thread of the platform's starts: the platform,
// what its terminal can do and its character set, all three for the
// program's whole life. From here on the machine's frames, waits and end go
// through the platform: as terminal bytes, or as cells where it takes them.
void attach(Platform& platform, const render::TerminalCapabilities& capabilities,
            const render::GlyphEncoding& encoding);
// The same for a platform that only ever takes cells, with no terminal's
// bytes linked in.
void attach_cells(Platform& platform);
// The program's modes now, the take-over bytes with the first frame. False
// when the modes could not be set.
bool take_terminal();
// Runs `program_main` through the machine's flow on the terminal taken;
// every way out ends through Platform::exit.
[[noreturn]] void run(machine::Routine program_main);

// The window changed, or what it shows is unknown: the next frame repaints
// all. Any thread.
void window_changed();
// Job control, from any thread but the program's: the terminal handed back
// for a stop, then taken again on resume; the program's clock stands in
// between.
void suspend();
void resume();
// The process ends from outside the program (an ending signal, the terminal
// gone): the terminal is handed back, and the caller ends the process. Any
// thread.
void end_now();
// The same from a crash handler: async-signal-safe, no lock, no allocation.
void hand_back_after_crash();
// Where memory has run out: hands back as after a crash, writes `report` on
// a line of its own and ends with `status`. Allocates nothing.
[[noreturn]] void end_without_memory(int status, std::string_view report);

} // namespace host
