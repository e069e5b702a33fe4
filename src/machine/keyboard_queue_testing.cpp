#include "machine/keyboard_queue_testing.h"

#include "machine/keyboard_queue.h"

namespace machine {

// As the one consumer: each read finds a key queued, so none waits.
void testing::clear_keyboard_queue() {
    while (!keyboard_queue_empty())
        (void)read_key();
}

} // namespace machine
