#include "machine/keyboard_queue.h"

#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/step_clock.h"

#include <array>
#include <atomic>

namespace machine {
namespace {

static_assert((KeyboardQueueCapacity & (KeyboardQueueCapacity - 1)) == 0,
              "the ring indexes by masking");

// Indices only ever grow; each side writes one of them. The producer publishes
// a slot with a release store of `tail`, the consumer frees it with a release
// store of `head`.
struct KeyboardQueue {
    std::array<Keystroke, KeyboardQueueCapacity> slots{};
    alignas(64) std::atomic<std::size_t> head{0}; // next to read
    alignas(64) std::atomic<std::size_t> tail{0}; // next to write
};

KeyboardQueue keyboard_queue;

std::size_t slot_of(std::size_t index) {
    return index & (KeyboardQueueCapacity - 1);
}

} // namespace

bool push_keystroke(const Keystroke& key) {
    auto& queue = keyboard_queue;
    const std::size_t tail = queue.tail.load(std::memory_order_relaxed);
    if (tail - queue.head.load(std::memory_order_acquire) == KeyboardQueueCapacity) return false;
    queue.slots[slot_of(tail)] = key;
    queue.tail.store(tail + 1, std::memory_order_release);
    return true;
}

bool keyboard_queue_empty() {
    return keyboard_queue.head.load(std::memory_order_relaxed) ==
           keyboard_queue.tail.load(std::memory_order_acquire);
}

Keystroke read_key() {
    for (;;) {
        const auto seen = event_count();
        if (!keyboard_queue_empty()) break;
        wait_for_event(seen);
    }
    auto& queue = keyboard_queue;
    const std::size_t head = queue.head.load(std::memory_order_relaxed);
    const Keystroke key = queue.slots[slot_of(head)];
    queue.head.store(head + 1, std::memory_order_release);
    return key;
}

void keys_arrived(std::span<const Keystroke> keys) {
    bool queued = false;
    for (const auto& key : keys) {
        const int trap = trap_number_of(key);
        if (trap != 0 && intercept_key_press(trap)) continue;
        push_keystroke(key);
        queued = true;
    }
    // A key taken by its trap has woken the program already: once is enough.
    if (queued) signal_event();
}

} // namespace machine
