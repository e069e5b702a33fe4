#pragma once
// The program's arithmetic: each step is evaluated in the 80-bit format and
// its faults are noted against the step that caused them, to be raised at
// the program's next check. Single-precision operands convert exactly.

#include "machine/arith_fault.h"
#include "machine/call_site.h"
#include "machine/extended_real.h"

#include <cstdint>

namespace machine {

// Raises the pending fault, if any, at `at`.
void check_arith_fault(CallSite at = CallSite::current());

// arith_store rounds to single precision (overflow: code 6).
ExtendedReal arith_add(ExtendedReal a, ExtendedReal b);
ExtendedReal arith_sub(ExtendedReal a, ExtendedReal b);
ExtendedReal arith_div(ExtendedReal a, ExtendedReal b);
float arith_store(ExtendedReal value);
bool arith_equal(ExtendedReal a, ExtendedReal b);
bool arith_less(ExtendedReal a, ExtendedReal b);
bool arith_greater(ExtendedReal a, ExtendedReal b);

// A store or a comparison of the program followed at once by its fault check,
// raised at the caller's place.
float checked_store(ExtendedReal value, CallSite at = CallSite::current());
bool checked_equal(ExtendedReal a, ExtendedReal b, CallSite at = CallSite::current());
bool checked_less(ExtendedReal a, ExtendedReal b, CallSite at = CallSite::current());
bool checked_greater(ExtendedReal a, ExtendedReal b, CallSite at = CallSite::current());

} // namespace machine
