#pragma once
// What only tests do to the keyboard queue.

namespace machine::testing {

// The program never flushes the keyboard queue; a test starts from an empty one.
void clear_keyboard_queue();

} // namespace machine::testing
