// Program arithmetic: each step in the software extended format, its faults
// noted right after it.
#include "machine/program_arithmetic.h"

#include "machine/program_arithmetic_detail.h"
#include "machine/runtime_error.h"

namespace machine {

using detail::checked;

namespace {

// The step has run (it is the argument); its fault, if any, is raised now.
template <class Result>
Result check_after(Result result, CallSite at) {
    check_arith_fault(at);
    return result;
}

} // namespace

void check_arith_fault(CallSite at) {
    if (const std::uint16_t code = pending_arith_fault(); code != 0) raise_runtime_error(code, at);
}

ExtendedReal arith_add(ExtendedReal a, ExtendedReal b) {
    return checked(ArithOperation::Other, [&](ExtendedFaults& f) { return add(a, b, f); });
}
ExtendedReal arith_sub(ExtendedReal a, ExtendedReal b) {
    return checked(ArithOperation::Other, [&](ExtendedFaults& f) { return subtract(a, b, f); });
}
ExtendedReal arith_div(ExtendedReal a, ExtendedReal b) {
    return checked(ArithOperation::Division, [&](ExtendedFaults& f) { return divide(a, b, f); });
}
float arith_store(ExtendedReal value) {
    return checked(ArithOperation::Other, [&](ExtendedFaults& f) { return to_float(value, f); });
}
// == is a quiet comparison, < and > signal on any NaN.
bool arith_equal(ExtendedReal a, ExtendedReal b) {
    return checked(ArithOperation::Other, [&](ExtendedFaults& f) {
        return compare_quiet(a, b, f) == ExtendedOrder::Equal;
    });
}
bool arith_less(ExtendedReal a, ExtendedReal b) {
    return checked(ArithOperation::Other, [&](ExtendedFaults& f) {
        return compare_signalling(a, b, f) == ExtendedOrder::Less;
    });
}
bool arith_greater(ExtendedReal a, ExtendedReal b) {
    return checked(ArithOperation::Other, [&](ExtendedFaults& f) {
        return compare_signalling(a, b, f) == ExtendedOrder::Greater;
    });
}

float checked_store(ExtendedReal value, CallSite at) {
    return check_after(arith_store(value), at);
}
bool checked_equal(ExtendedReal a, ExtendedReal b, CallSite at) {
    return check_after(arith_equal(a, b), at);
}
bool checked_less(ExtendedReal a, ExtendedReal b, CallSite at) {
    return check_after(arith_less(a, b), at);
}
bool checked_greater(ExtendedReal a, ExtendedReal b, CallSite at) {
    return check_after(arith_greater(a, b), at);
}

} // namespace machine
