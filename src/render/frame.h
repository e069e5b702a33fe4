#pragma once
// What one frame shows: the cells and the cursor mark.

#include "machine/text_grid.h"

namespace render {

struct Frame {
    machine::Grid cells{};
    int cursor_row = 1;    // 1..25
    int cursor_column = 1; // 1..80 (a deferred wrap shows at column 80)
    bool cursor_shown = false;
    std::uint8_t cursor_colour = 7; // 0..15: the colour text typed at the mark takes
    friend bool operator==(const Frame&, const Frame&) = default;
};

Frame frame_of(const machine::TextGrid& screen);

} // namespace render
