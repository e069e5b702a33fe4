#pragma once
// Single-line field entry at the cursor, and the readers of its fields.

#include "machine/keyboard_queue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

inline constexpr std::size_t InputLineCapacity = 255;

struct InputLine {
    std::array<std::uint8_t, InputLineCapacity> codes{};
    std::size_t length = 0;
    std::size_t read_position = 0;
};

InputLine& input_line();

// Told of each line once its field has ended, with the row its marker was
// put on (the host of a page keeps a test's entries this way).
using LineObserver = void (*)(const InputLine& line, int marker_row);
void observe_collected_lines(LineObserver observer);

void begin_field_input();
std::string read_text_field();
// The next number of the line; a value too large for single precision is
// refused (std::nullopt, no fault left pending) rather than ending the program.
std::optional<float> try_read_number_field();

} // namespace machine
