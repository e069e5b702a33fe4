// Function-key traps: the table, its changes from both sides, and serving.
#include "machine/key_traps.h"

#include "machine/host_hooks.h"
#include "machine/key_traps_detail.h"
#include "machine/runtime_error.h"
#include "machine/step_clock.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace machine {

namespace detail {
std::atomic<bool> trap_ready{false};
std::mutex traps_lock;
KeyTraps traps;
int open_activations = 0;
} // namespace detail

using detail::bit_of;
using detail::is_trap_number;
using detail::open_activations;
using detail::traps;
using detail::traps_lock;

namespace {

// --- The trap table ----------------------------------------------------------

constexpr std::array<int, TrapCount> ServiceOrder = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 30, 31,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
};

void check_trap_number(int key, CallSite at) {
    if (!is_trap_number(key)) raise_runtime_error(error_code::IllegalArgument, at);
}

// Caller holds traps_lock.
void update_trap_ready() {
    detail::trap_ready.store((traps.pending & traps.on) != 0, std::memory_order_release);
}

// Caller holds traps_lock. The end of a handler: a held-back key is On again.
void end_handler(int key) {
    const auto bit = bit_of(key);
    if (traps.held_back & bit) {
        traps.held_back &= ~bit;
        traps.on |= bit;
    }
    update_trap_ready();
}

// Caller holds traps_lock. Takes the first key due for service: it is held
// back and its press counts as served. Key 0: no key qualifies.
struct ServedKey {
    int key = 0;
    KeyHandler handler = nullptr;
};
ServedKey take_next_key() {
    const auto due = traps.pending & traps.on;
    if (due == 0) return {};
    for (int key : ServiceOrder) {
        const auto bit = bit_of(key);
        const auto handler = traps.handler[key - 1];
        if ((due & bit) == 0 || handler == nullptr) continue;
        traps.on &= ~bit;
        traps.held_back |= bit;
        traps.pending &= ~bit;
        update_trap_ready();
        return {key, handler};
    }
    return {};
}

// Counts one open activation for as long as a handler runs. A handler that
// leaves for good (transfer_control unwinds through here) closes its
// activation too, but its key stays held back.
class Activation {
  public:
    Activation() { ++open_activations; }
    ~Activation() { --open_activations; }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
};

} // namespace

void enable_key_trap(int key, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    const auto bit = bit_of(key);
    if (traps.held_back & bit) return;
    traps.on |= bit;
    update_trap_ready();
}

void set_key_handler(int key, KeyHandler handler, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    traps.handler[key - 1] = handler;
}

void finish_key_handler(int key, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    end_handler(key);
}

void discard_key_press(int key, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    traps.pending &= ~bit_of(key);
    update_trap_ready();
}

void detail::dispatch_key_traps(CallSite at) {
    ServedKey served;
    {
        const std::lock_guard lock(traps_lock);
        served = take_next_key();
    }
    if (served.key == 0) return;
    // Raised outside the lock: the error's way out stops the keyboard thread,
    // which may be waiting for it.
    if (open_activations >= HandlerReserve)
        raise_runtime_error(error_code::HandlerReserveExhausted, at);
    start_run();
    {
        const Activation activation;
        served.handler();
    }
    const std::lock_guard lock(traps_lock);
    end_handler(served.key);
}

bool intercept_key_press(int trap_number) {
    if (!is_trap_number(trap_number)) return false;
    {
        const std::lock_guard lock(traps_lock);
        const auto bit = bit_of(trap_number);
        if (((traps.on | traps.held_back) & bit) == 0) return false;
        traps.pending |= bit;
        update_trap_ready();
    }
    signal_event();
    return true;
}

void reset_key_traps() {
    const std::lock_guard lock(traps_lock);
    traps = detail::KeyTraps{};
    update_trap_ready();
}

KeyTrapState key_trap_state(int key) {
    if (!is_trap_number(key)) return KeyTrapState::Off;
    const std::lock_guard lock(traps_lock);
    const auto bit = bit_of(key);
    if (traps.held_back & bit) return KeyTrapState::HeldBack;
    if (traps.on & bit) return KeyTrapState::On;
    return KeyTrapState::Off;
}

bool trap_ready() {
    return detail::trap_ready.load(std::memory_order_acquire);
}

} // namespace machine
