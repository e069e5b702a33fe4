#pragma once
// The program's arithmetic: each step is evaluated in the 80-bit format and
// its faults are noted against the step that caused them, to be raised at
// the program's next check.

#include "console/call_site.h"

#include <cstdint>

namespace console {

enum class ArithFault { InvalidOperation, DivisionByZero, Overflow };
// An invalid division (0/0) is reported as a division by zero.
enum class ArithOperation { Division, Other };
void note_arith_fault(ArithFault fault, ArithOperation operation);
void check_arith_fault(CallSite at = CallSite::current());
std::uint16_t pending_arith_fault();
void clear_arith_fault();

// arith_store rounds to single precision (overflow: code 6).
long double arith_add(long double a, long double b);
long double arith_sub(long double a, long double b);
long double arith_mul(long double a, long double b);
long double arith_div(long double a, long double b);
float arith_store(long double value);
bool arith_equal(long double a, long double b);
bool arith_less(long double a, long double b);
bool arith_greater(long double a, long double b);

// A store or a comparison of the program followed at once by its fault check,
// raised at the caller's place.
float checked_store(long double value, CallSite at = CallSite::current());
bool checked_equal(long double a, long double b, CallSite at = CallSite::current());
bool checked_less(long double a, long double b, CallSite at = CallSite::current());
bool checked_greater(long double a, long double b, CallSite at = CallSite::current());

} // namespace console
