#pragma once
// The program's arithmetic: each step is evaluated in the 80-bit format and
// its faults are noted against the step that caused them, to be raised at
// the program's next check. Single-precision operands convert exactly.
//
// Inline: the common case of each step (extended_real.h) costs no call, and
// a check is one load of the pending fault.

#include "machine/arith_fault.h"
#include "machine/call_site.h"
#include "machine/extended_real.h"
#include "machine/program_arithmetic_detail.h"
#include "machine/runtime_error.h"

#include <cstdint>

namespace machine {

// Raises the pending fault, if any, at `at`.
inline void check_arith_fault(CallSite at = CallSite::current()) {
    if (const std::uint16_t code = pending_arith_fault(); code != 0) [[unlikely]]
        raise_runtime_error(code, at);
}

// arith_store rounds to single precision (overflow: code 6).
inline ExtendedReal arith_add(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Other, [&](ExtendedFaults& f) { return add(a, b, f); });
}
inline ExtendedReal arith_sub(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Other,
                           [&](ExtendedFaults& f) { return subtract(a, b, f); });
}
ExtendedReal arith_div(ExtendedReal a, ExtendedReal b);
inline float arith_store(ExtendedReal value) {
    return detail::checked(ArithOperation::Other,
                           [&](ExtendedFaults& f) { return to_float(value, f); });
}
// == is a quiet comparison, < and > signal on any NaN.
inline bool arith_equal(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Other, [&](ExtendedFaults& f) {
        return compare_quiet(a, b, f) == ExtendedOrder::Equal;
    });
}
inline bool arith_less(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Other, [&](ExtendedFaults& f) {
        return compare_signalling(a, b, f) == ExtendedOrder::Less;
    });
}
inline bool arith_greater(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Other, [&](ExtendedFaults& f) {
        return compare_signalling(a, b, f) == ExtendedOrder::Greater;
    });
}

namespace detail {
// The step has run (it is the argument); its fault, if any, is raised now.
template <class Result>
Result check_after(Result result, CallSite at) {
    check_arith_fault(at);
    return result;
}
} // namespace detail

// A store or a comparison of the program followed at once by its fault check,
// raised at the caller's place.
inline float checked_store(ExtendedReal value, CallSite at = CallSite::current()) {
    return detail::check_after(arith_store(value), at);
}
inline bool checked_equal(ExtendedReal a, ExtendedReal b, CallSite at = CallSite::current()) {
    return detail::check_after(arith_equal(a, b), at);
}
inline bool checked_less(ExtendedReal a, ExtendedReal b, CallSite at = CallSite::current()) {
    return detail::check_after(arith_less(a, b), at);
}
inline bool checked_greater(ExtendedReal a, ExtendedReal b, CallSite at = CallSite::current()) {
    return detail::check_after(arith_greater(a, b), at);
}

} // namespace machine
