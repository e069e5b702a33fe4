#pragma once
// Reading the program's text screen back in tests.

#include "machine/text_screen.h"

#include <string>

namespace test_support {

// The code page 437 bytes of `count` cells from (row, column).
inline std::string glyphs(int row, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>(machine::screen().cell(row, column + i).glyph);
    return text;
}

// A whole row.
inline std::string row_glyphs(int row) {
    return glyphs(row, 1, machine::ScreenColumns);
}

} // namespace test_support
