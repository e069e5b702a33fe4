#pragma once
// Run-time errors: a code and a place, reported once, and the program ends.

#include "machine/call_site.h"
#include "machine/error_codes.h"

#include <cstdint>
#include <string>

namespace machine {

// A pending arithmetic fault takes the place of `code`: the report names
// the fault that came first.
[[noreturn]] void raise_runtime_error(std::uint16_t code, CallSite at);
[[noreturn]] void raise_runtime_error(std::uint16_t code, std::uint32_t place);

// "Error 5 at pgm-ctr: 10042": the report line, without a line break.
std::string runtime_error_report(std::uint16_t code, std::uint32_t place);

} // namespace machine
