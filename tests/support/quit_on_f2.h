#pragma once
// A test program's run on the host seam to its end: F2 armed, a wait until
// it is pressed, and its handler ending the program as the real one's does.

#include "host/host.h"
#include "host/platform.h"
#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/program_control.h"
#include "machine/routine.h"
#include "machine/step_clock.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"

#include <gtest/gtest.h>

namespace test_support {

inline void quit_program() {
    machine::end_program();
}

inline void wait_for_f2_and_quit() {
    machine::enable_key_trap(2);
    machine::set_key_handler(2, quit_program);
    for (;;) {
        const auto seen = machine::event_count();
        if (machine::trap_ready()) break;
        machine::wait_for_event(seen);
    }
    machine::poll_key_traps();
    ADD_FAILURE() << "F2's handler did not end the program";
}

// How a test platform's end reaches the test: its exit() throws this, and
// the run unwinds to run_to_the_end.
struct Ended {
    int status;
};

// `program` run on `platform` (attached, its terminal taken) to its end:
// the status it ended with, or -1 when it did not start.
inline int run_to_the_end(host::Platform& platform, machine::Routine program) {
    host::attach(platform, render::TerminalCapabilities{}, render::GlyphEncoding::utf8());
    if (!host::take_terminal()) {
        ADD_FAILURE() << "the terminal was not taken";
        return -1;
    }
    try {
        host::run(program);
    } catch (const Ended& end) {
        return end.status;
    }
}

} // namespace test_support
