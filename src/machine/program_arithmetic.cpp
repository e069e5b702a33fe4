// Program arithmetic: the steps that have no common case inline.
#include "machine/program_arithmetic.h"

namespace machine {

ExtendedReal arith_div(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Division,
                           [&](ExtendedFaults& f) { return divide(a, b, f); });
}

} // namespace machine
