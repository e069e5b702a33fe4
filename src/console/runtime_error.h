#pragma once
// Run-time errors: a code and a place, reported once, and the program ends.

#include "console/call_site.h"

#include <cstdint>
#include <string>

namespace console {

namespace error_code {
inline constexpr std::uint16_t IllegalArgument = 5;
inline constexpr std::uint16_t Overflow = 6;
inline constexpr std::uint16_t DivisionByZero = 11;
inline constexpr std::uint16_t HandlerReserveExhausted = 201;
} // namespace error_code

// A pending arithmetic fault takes the place of `code`: the report names
// the fault that came first.
[[noreturn]] void raise_runtime_error(std::uint16_t code, CallSite at);
[[noreturn]] void raise_runtime_error(std::uint16_t code, std::uint32_t place);

// "Error 5 at pgm-ctr: 10042": the report line, without a line break.
std::string runtime_error_report(std::uint16_t code, std::uint32_t place);

} // namespace console
