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
    return detail::checked<ExtendedReal>(
        ArithOperation::Other, [&](ExtendedReal& sum) { return quick::add(a, b, sum); },
        [&](ExtendedFaults& f) { return full::add(a, b, f); });
}
inline ExtendedReal arith_sub(ExtendedReal a, ExtendedReal b) {
    return detail::checked<ExtendedReal>(
        ArithOperation::Other,
        [&](ExtendedReal& difference) { return quick::subtract(a, b, difference); },
        [&](ExtendedFaults& f) { return full::subtract(a, b, f); });
}
ExtendedReal arith_div(ExtendedReal a, ExtendedReal b);
inline float arith_store(ExtendedReal value) {
    return detail::checked<float>(
        ArithOperation::Other, [&](float& stored) { return quick::to_float(value, stored); },
        [&](ExtendedFaults& f) { return full::to_float(value, f); });
}

namespace detail {
// == is a quiet comparison, < and > signal on any NaN.
inline ExtendedOrder quiet_order(ExtendedReal a, ExtendedReal b) {
    return checked<ExtendedOrder>(
        ArithOperation::Other, [&](ExtendedOrder& order) { return quick::compare(a, b, order); },
        [&](ExtendedFaults& f) { return full::compare_quiet(a, b, f); });
}
inline ExtendedOrder signalling_order(ExtendedReal a, ExtendedReal b) {
    return checked<ExtendedOrder>(
        ArithOperation::Other, [&](ExtendedOrder& order) { return quick::compare(a, b, order); },
        [&](ExtendedFaults& f) { return full::compare_signalling(a, b, f); });
}
} // namespace detail

inline bool arith_equal(ExtendedReal a, ExtendedReal b) {
    return detail::quiet_order(a, b) == ExtendedOrder::Equal;
}
inline bool arith_less(ExtendedReal a, ExtendedReal b) {
    return detail::signalling_order(a, b) == ExtendedOrder::Less;
}
inline bool arith_greater(ExtendedReal a, ExtendedReal b) {
    return detail::signalling_order(a, b) == ExtendedOrder::Greater;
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
