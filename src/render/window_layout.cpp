#include "render/window_layout.h"

#include "render/look.h"

#include <algorithm>

namespace render {
namespace {

constexpr std::string_view TooSmallNotice =
    "Finestra troppo piccola: servono almeno 80 x 23 caratteri";
// The screens say everything on rows 1 to 23, so a window two rows short
// still shows all: tmux's pane in an 80 x 24 terminal.
constexpr int LeastRows = machine::ScreenRows - 2;
constexpr int LeastColumns = machine::ScreenColumns;

std::size_t index_of(int row, int column) {
    return static_cast<std::size_t>((row - 1) * machine::ScreenColumns + (column - 1));
}

} // namespace

WindowLayout window_layout(int rows, int columns) {
    return {std::max(0, (rows - machine::ScreenRows) / 2),
            std::max(0, (columns - machine::ScreenColumns) / 2)};
}

bool shows_notice(int rows, int columns, const Frame& frame) {
    if (rows < LeastRows || columns < LeastColumns) return true;
    // A glyph on a row the window cannot show would be lost.
    for (int row = rows + 1; row <= machine::ScreenRows; ++row)
        for (int column = 1; column <= machine::ScreenColumns; ++column)
            if (!is_blank_glyph(frame.cells[index_of(row, column)].glyph)) return true;
    return false;
}

std::string_view next_notice_line(std::size_t& position, int width) {
    const auto limit = static_cast<std::size_t>(width);
    std::string_view rest = TooSmallNotice.substr(position);
    std::size_t length = rest.size();
    if (length > limit) {
        const auto blank = rest.substr(0, limit + 1).rfind(' ');
        length = (blank == std::string_view::npos || blank == 0) ? limit : blank;
    }
    position += length;
    while (position < TooSmallNotice.size() && TooSmallNotice[position] == ' ')
        ++position;
    return rest.substr(0, length);
}

std::size_t notice_length() {
    return TooSmallNotice.size();
}

} // namespace render
