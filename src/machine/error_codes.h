#pragma once
// The codes of the run-time errors the machine raises.

#include <cstdint>

namespace machine {

namespace error_code {
inline constexpr std::uint16_t IllegalArgument = 5;
inline constexpr std::uint16_t Overflow = 6;
inline constexpr std::uint16_t DivisionByZero = 11;
inline constexpr std::uint16_t HandlerReserveExhausted = 201;
} // namespace error_code

} // namespace machine
