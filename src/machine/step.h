#pragma once
// What comes between every two steps of the program.

#include "machine/call_site.h"
#include "machine/key_traps.h"
#include "machine/step_clock.h"

namespace machine {

// The step's time on the PC, then the key-trap poll: one decrement and one
// atomic load while nothing is due. `at` is the poll's place, where one
// handler activation too many is reported (error 201).
inline void step_done(CallSite at = CallSite::current()) {
    count_step();
    poll_key_traps(at);
}

} // namespace machine
