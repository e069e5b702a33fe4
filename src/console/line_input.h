#pragma once
// Single-line field entry at the cursor, and the keyboard queue it reads.

#include "console/call_site.h"
#include "console/key_decoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

inline constexpr std::size_t InputLineCapacity = 255;

struct InputLine {
    std::array<std::uint8_t, InputLineCapacity> codes{};
    std::size_t length = 0;
    std::size_t read_position = 0;
};

InputLine& input_line();

// Keyboard queue: one producer (the keyboard layer), one consumer (read_key).
// Bounded; a full queue drops further keystrokes and never blocks the producer.
inline constexpr std::size_t KeyboardQueueCapacity = 4096;
bool push_keystroke(const Keystroke& key); // false when the queue was full
bool keyboard_queue_empty();

Keystroke read_key(); // waits until a keystroke is queued
void begin_field_input();
std::string read_text_field();
// The next number of the line; a value too large for single precision is
// refused (std::nullopt, no fault left pending) rather than ending the program.
std::optional<float> try_read_number_field();

enum class TextOrder { Less, Equal, Greater };
TextOrder compare_text(std::string_view a, std::string_view b);

} // namespace console
