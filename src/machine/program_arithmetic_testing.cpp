#include "machine/program_arithmetic_testing.h"

#include "machine/program_arithmetic_detail.h"

namespace machine {

ExtendedReal testing::arith_mul(ExtendedReal a, ExtendedReal b) {
    return detail::checked(ArithOperation::Other,
                           [&](ExtendedFaults& f) { return multiply(a, b, f); });
}

} // namespace machine
