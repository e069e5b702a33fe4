#include "machine/step.h"

namespace machine {

void detail::between_steps(bool check_due, CallSite at) {
    if (check_due) check_step_clock();
    poll_key_traps(at);
}

} // namespace machine
