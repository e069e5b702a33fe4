#pragma once
// Line input's operations that only tests use.

#include "machine/call_site.h"

namespace machine::testing {

// The next number of the line; a value too large for single precision is
// run-time error 6 at `at`.
float read_number_field(CallSite at = CallSite::current());

} // namespace machine::testing
