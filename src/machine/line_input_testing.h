#pragma once
// Line input's state and operations that only tests (and fuzz targets) use.

#include "machine/call_site.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

inline constexpr std::size_t InputLineCapacity = 255;

// The line the last field collected, and how far its readers have read.
struct InputLine {
    std::array<std::uint8_t, InputLineCapacity> codes{};
    std::size_t length = 0;
    std::size_t read_position = 0;
};

InputLine& input_line();

} // namespace console

namespace console::testing {

// The next number of the line; a value too large for single precision is
// run-time error 6 at `at`.
float read_number_field(CallSite at = CallSite::current());

} // namespace console::testing
