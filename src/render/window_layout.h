#pragma once
// Where the 25 x 80 screen stands in a window of any size, for every way of
// drawing it: centred in a larger window, and replaced by a notice in one
// too small to show what the screen holds.

#include "render/frame.h"

#include <cstddef>
#include <string_view>

namespace render {

struct WindowLayout {
    int row_offset = 0;    // rows of border above the screen
    int column_offset = 0; // columns of border left of it
};

WindowLayout window_layout(int rows, int columns);

// Whether a window of `rows` x `columns` shows the notice instead of `frame`.
bool shows_notice(int rows, int columns, const Frame& frame);

// The notice, in Italian, line by line: the next line from `position` that
// fits `width`, broken at a blank where possible; `position` moves past it.
// Done once `position` reaches notice_length().
std::string_view next_notice_line(std::size_t& position, int width);
std::size_t notice_length();

} // namespace render
