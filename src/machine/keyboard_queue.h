#pragma once
// The keyboard queue: the keystrokes the traps did not take, in order, until
// a field read takes them.

#include "machine/keys.h"

#include <cstddef>

namespace machine {

// One producer (the keyboard layer), one consumer (read_key). Bounded; a full
// queue drops further keystrokes and never blocks the producer.
inline constexpr std::size_t KeyboardQueueCapacity = 4096;
bool push_keystroke(const Keystroke& key); // false when the queue was full
bool keyboard_queue_empty();
Keystroke read_key(); // waits until a keystroke is queued

} // namespace machine
