#pragma once
// The trap table behind key_traps.h, for key_traps.cpp and the tests' view
// of it (tests/support/machine_insides.h).

#include "machine/key_traps.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace machine::detail {

// One bit per trap (bit key - 1). A key is On when its bit is in `on`, HeldBack
// when it is in `held_back`, Off otherwise. Keeping the flags as masks makes
// bringing trap_ready up to date a single AND, so a recording stays constant time.
struct KeyTraps {
    std::uint32_t on = 0;
    std::uint32_t held_back = 0;
    std::uint32_t pending = 0;
    std::array<KeyHandler, TrapCount> handler{};
};

// Guards every change of the table together with trap_ready, so that the
// keyboard thread's recording and each program-side change are indivisible
// with respect to each other. Held only for a few instructions on either side.
extern std::mutex traps_lock;
extern KeyTraps traps;

// Handler activations open right now; only the program's own thread touches it.
extern int open_activations;

constexpr bool is_trap_number(int key) {
    return key >= 1 && key <= TrapCount;
}

constexpr std::uint32_t bit_of(int key) {
    return std::uint32_t{1} << (key - 1);
}

} // namespace machine::detail
