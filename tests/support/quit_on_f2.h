#pragma once
// The end of a test program on the host seam: F2 armed, a wait until it is
// pressed, and its handler ending the program as the real one's does.

#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/program_control.h"
#include "machine/step_clock.h"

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

} // namespace test_support
