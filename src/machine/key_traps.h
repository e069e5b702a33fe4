#pragma once
// Function-key traps: armed keys, their presses and their handlers.

#include "machine/call_site.h"
#include "machine/routine.h"

#include <atomic>

namespace machine {

inline constexpr int TrapCount = 31;
// Handler activations that may be open at once; entering one more is error 201.
inline constexpr int HandlerReserve = 36;

enum class KeyTrapState : std::uint8_t { Off, On, HeldBack };

using KeyHandler = Routine; // nullptr: no handler

// Program side. Trap numbers outside 1..31 raise run-time error 5 at `at`.
void enable_key_trap(int key, CallSite at = CallSite::current());
void set_key_handler(int key, KeyHandler handler, CallSite at = CallSite::current());
void finish_key_handler(int key, CallSite at = CallSite::current());
void discard_key_press(int key, CallSite at = CallSite::current());

namespace detail {
extern std::atomic<bool> trap_ready;
void dispatch_key_traps(CallSite at);
} // namespace detail

// Between every two steps of the program: one atomic load when nothing is pending.
// `at` is where a 37th nested handler activation is reported (error 201).
inline void poll_key_traps(CallSite at = CallSite::current()) {
    if (detail::trap_ready.load(std::memory_order_acquire)) [[unlikely]]
        detail::dispatch_key_traps(at);
}

// The keyboard layer: called for every key-down event with its trap number
// (1..31). Returns true when the press was consumed by an armed trap.
// Constant time, no allocation; safe from any thread.
bool intercept_key_press(int trap_number);

// Puts every trap Off, with no handler and nothing pending (init_program).
void reset_key_traps();

// For the flow: the state of one trap, and whether a served key is due.
KeyTrapState key_trap_state(int key);
bool trap_ready();

} // namespace machine
