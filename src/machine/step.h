#pragma once
// What comes between every two steps of the program.

#include "machine/call_site.h"
#include "machine/key_traps.h"
#include "machine/step_clock.h"

namespace machine {

namespace detail {
// The rare case of step_done: a check of the step clock is due, a served
// key is waiting, or both (the check first).
void between_steps(bool check_due, CallSite at);
} // namespace detail

// The step's time on the PC, then the key-trap poll: one decrement and one
// atomic load while nothing is due, and one call out of line when something
// is. `at` is the poll's place, where one handler activation too many is
// reported (error 201).
inline void step_done(CallSite at = CallSite::current()) {
    const bool check_due = --detail::steps_to_check == 0;
    if (check_due || detail::trap_ready.load(std::memory_order_acquire)) [[unlikely]]
        detail::between_steps(check_due, at);
}

} // namespace machine
