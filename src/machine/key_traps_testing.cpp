#include "machine/key_traps_testing.h"

#include "machine/key_traps_detail.h"

namespace machine {

bool testing::key_trap_pending(int key) {
    if (!detail::is_trap_number(key)) return false;
    const std::lock_guard lock(detail::traps_lock);
    return (detail::traps.pending & detail::bit_of(key)) != 0;
}

int testing::open_handler_activations() {
    return detail::open_activations;
}

} // namespace machine
