#pragma once
// Single-line field entry at the cursor, and the readers of its fields.

#include "machine/keyboard_queue.h"

#include <optional>
#include <string>

namespace console {

void begin_field_input();
std::string read_text_field();
// The next number of the line; a value too large for single precision is
// refused (std::nullopt, no fault left pending) rather than ending the program.
std::optional<float> try_read_number_field();

} // namespace console
