#pragma once
// The keyboard queue: the keystrokes the traps did not take, in order, until
// a field read takes them; and the one way a key that arrived enters the
// machine, whatever the host it came from.

#include "machine/keys.h"

#include <cstddef>
#include <span>

namespace machine {

// One producer (the keyboard layer), one consumer (read_key). Bounded; a full
// queue drops further keystrokes and never blocks the producer.
inline constexpr std::size_t KeyboardQueueCapacity = 4096;
// Queues a key past the traps and wakes no one: a host hands its keys to
// key_arrived instead.
bool push_keystroke(const Keystroke& key); // false when the queue was full
bool keyboard_queue_empty();
Keystroke read_key(); // waits until a keystroke is queued

// A key that arrived, from whatever delivers keys (a keyboard thread, a
// page's callback, a console's events): a press of a key whose trap is armed
// is taken by that trap and never queued, any other key is queued (dropped
// when the queue is full), and the program is woken. The keys of one
// delivery go in order and wake the program once. Fed by one thread or
// callback at a time, as the queue is.
void keys_arrived(std::span<const Keystroke> keys);
inline void key_arrived(const Keystroke& key) {
    keys_arrived({&key, 1});
}

} // namespace machine
