#pragma once
// One step of the program's arithmetic with its faults noted: what every
// arith_ operation is made of, the program's and the tests' alike
// (tests/support/machine_insides.h).

#include "machine/arith_fault.h"
#include "machine/extended_real.h"

namespace machine::detail {

// When one step raises several faults, an invalid operation decides first,
// then a division by zero, then an overflow.
inline void note_faults(const ExtendedFaults& faults, ArithOperation operation) {
    if (faults.invalid)
        note_arith_fault(ArithFault::InvalidOperation, operation);
    else if (faults.division_by_zero)
        note_arith_fault(ArithFault::DivisionByZero, operation);
    else if (faults.overflow)
        note_arith_fault(ArithFault::Overflow, operation);
}

template <class Step>
auto checked(ArithOperation operation, Step step) {
    ExtendedFaults faults;
    auto result = step(faults);
    if (faults.any()) [[unlikely]]
        note_faults(faults, operation);
    return result;
}

// A step's common case inline, where no fault can arise, so no faults are
// kept; the full step, with its faults noted, out of the way of the loop.
template <class Result, class Quick, class Full>
[[gnu::always_inline]] inline Result checked(ArithOperation operation, Quick quick, Full full) {
    Result result{};
    if (quick(result)) [[likely]]
        return result;
    return [&]() __attribute__((noinline, cold)) {
        return checked(operation, full);
    }
    ();
}

} // namespace machine::detail
