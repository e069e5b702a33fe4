#pragma once
// The program's arithmetic steps that only tests use.

#include "machine/extended_real.h"

namespace machine::testing {

// A product, its fault noted as every step's is (the program multiplies nothing).
ExtendedReal arith_mul(ExtendedReal a, ExtendedReal b);

} // namespace machine::testing
