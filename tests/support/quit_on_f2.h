#pragma once
// The end of a test program on the host seam: F2 armed, a wait until it is
// pressed, and its handler ending the program as the real one's does.

#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/program_control.h"

#include <gtest/gtest.h>

namespace test_support {

inline void quit_program() {
    console::end_program();
}

inline void wait_for_f2_and_quit() {
    console::enable_key_trap(2);
    console::set_key_handler(2, quit_program);
    for (;;) {
        const auto seen = console::event_count();
        if (console::trap_ready()) break;
        console::wait_for_event(seen);
    }
    console::poll_key_traps();
    ADD_FAILURE() << "F2's handler did not end the program";
}

} // namespace test_support
