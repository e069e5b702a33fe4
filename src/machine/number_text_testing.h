#pragma once
// The steps inside parse_number, for the tests that check them one by one.

#include "machine/extended_real.h"
#include "machine/number_text_detail.h"

namespace machine::testing {

// x * 10^n from the tables: 10^0 .. 10^7 exact, then 10^(8 * 2^i) for each
// set bit i of |n| / 8, every product rounded to extended.
ExtendedReal scale_by_power_of_ten(ExtendedReal x, int n);

// The table entry 10^(8 * 2^i), 0 <= i < PowerOfTenSteps: the extended value
// nearest to that power.
using detail::PowerOfTenSteps;
ExtendedReal power_of_ten_step(int i);

} // namespace machine::testing
