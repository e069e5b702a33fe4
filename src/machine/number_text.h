#pragma once
// Numbers to and from the program's text, in the 80-bit extended format.

#include "machine/call_site.h"
#include "machine/extended_real.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace machine {

// " 5 ", "-5 ", " .3333333 ", " 1.234568E+7 ": sign position, body, one blank.
// A value that is not finite raises run-time error 6 at `at`.
std::string format_number(float value, CallSite at = CallSite::current());
void print_number(float value, CallSite at = CallSite::current());

struct ParsedNumber {
    ExtendedReal value;
    std::size_t end; // position of the first character not part of the number
};
// Reads one number starting exactly at `start`; never fails.
ParsedNumber parse_number(std::string_view text, std::size_t start = 0);

} // namespace machine
