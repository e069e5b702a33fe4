#pragma once
// The number reader behind both readers of a number field: the program's,
// which refuses a value too large, and the tests'
// (tests/support/machine_insides.h), which raises it.

#include "machine/extended_real.h"
#include "machine/line_input.h"

namespace machine::detail {

// The next number of the line as read, before it is stored; the read
// position moves past it and its separator.
ExtendedReal read_number_value(InputLine& line);

} // namespace machine::detail
