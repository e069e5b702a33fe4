#pragma once
// What only tests ask of the machine's insides: the key traps' table, the
// keyboard queue emptied, a number field read as the program's raising
// reader would, the powers of ten that number text scales by, and a product
// with its fault noted.

#include "machine/extended_real.h"
#include "machine/key_traps_detail.h"
#include "machine/keyboard_queue.h"
#include "machine/line_input_detail.h"
#include "machine/number_text_detail.h"
#include "machine/program_arithmetic.h"
#include "machine/program_arithmetic_detail.h"

#include <mutex>

namespace test_support {

inline bool key_trap_pending(int key) {
    namespace detail = machine::detail;
    if (!detail::is_trap_number(key)) return false;
    const std::lock_guard lock(detail::traps_lock);
    return (detail::traps.pending & detail::bit_of(key)) != 0;
}

// Handler activations open right now.
inline int open_handler_activations() {
    return machine::detail::open_activations;
}

// The program never flushes the keyboard queue; a test starts from an empty
// one. As the one consumer, each read finds a key queued, so none waits.
inline void clear_keyboard_queue() {
    while (!machine::keyboard_queue_empty())
        (void)machine::read_key();
}

// The next number of the line; a value too large for single precision is
// run-time error 6 at `at`.
inline float read_number_field(machine::CallSite at = machine::CallSite::current()) {
    return machine::checked_store(machine::detail::read_number_value(machine::input_line()), at);
}

// x * 10^n from the tables: 10^0 .. 10^7 exact, then 10^(8 * 2^i) for each
// set bit i of |n| / 8, every product rounded to extended.
inline machine::ExtendedReal scale_by_power_of_ten(machine::ExtendedReal x, int n) {
    return machine::detail::scale(x, n);
}

// The table entry 10^(8 * 2^i), 0 <= i < PowerOfTenSteps: the extended value
// nearest to that power.
using machine::detail::PowerOfTenSteps;
inline machine::ExtendedReal power_of_ten_step(int i) {
    return machine::detail::BinaryPowersOfTen[i];
}

// A product, its fault noted as every step's is (the program multiplies nothing).
inline machine::ExtendedReal arith_mul(machine::ExtendedReal a, machine::ExtendedReal b) {
    using namespace machine;
    return detail::checked(ArithOperation::Other,
                           [&](ExtendedFaults& f) { return multiply(a, b, f); });
}

} // namespace test_support
