#pragma once
// Leaving a key handler for good.

#include "console/life_cycle.h"

namespace console {

// Leaves the running handler (and everything it interrupted) for good and
// runs `routine` in its place on a fresh stack, with no activation left open.
[[noreturn]] void transfer_control(Routine routine);

} // namespace console
