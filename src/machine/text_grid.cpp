// The 25 x 80 text screen: the grid model.
#include "machine/text_grid.h"

#include <algorithm>

namespace machine {

void TextGrid::blank_all(CellAttribute attribute) {
    cells_.fill(Cell{' ', attribute});
    drew();
}

// Rows 2 to 24 move up, row 24 becomes blank in the colour in effect now, row
// 25 stays; the cursor goes to row 24, column 1.
void TextGrid::scroll_window() {
    std::copy(row_start(2), row_start(ScrollBottomRow + 1), row_start(1));
    std::fill_n(row_start(ScrollBottomRow), ScreenColumns, Cell{' ', current_colour_});
    drew();
    set_position(ScrollBottomRow, 1);
}

void TextGrid::reset_after_mode_switch() {
    blank_all(DefaultAttribute);
    current_colour_ = DefaultAttribute;
    border_colour_ = 0;
    set_position(1, 1);
}

bool TextGrid::set_screen_mode(int mode) {
    if (mode != 0) return false;
    // A terminal starts in a mode other than the target, so only the first
    // call of a run switches; later ones find the target in force.
    if (!mode_switched_) {
        mode_switched_ = true;
        reset_after_mode_switch();
        changed();
    }
    set_cursor_shown(false);
    return true;
}

void TextGrid::clear_screen() {
    blank_all(current_colour_);
    set_position(1, 1);
    changed();
}

bool TextGrid::set_colour(OptionalArg foreground, OptionalArg background, OptionalArg border) {
    if (foreground) {
        if (!in_range(*foreground, 0, 31)) return false;
        const auto fg = static_cast<CellAttribute>(*foreground);
        current_colour_ = static_cast<CellAttribute>(
            (current_colour_ & BackgroundBits) | (fg & ForegroundBits) | (fg >= 16 ? BlinkBit : 0));
    }
    if (background) {
        if (!in_range(*background, 0, 15)) return false;
        const auto bg = static_cast<CellAttribute>(*background);
        current_colour_ =
            static_cast<CellAttribute>((current_colour_ & (BlinkBit | ForegroundBits)) |
                                       ((bg << BackgroundShift) & BackgroundBits));
    }
    if (border) {
        if (!in_range(*border, 0, 15)) return false;
        border_colour_ = *border;
    }
    return true;
}

void TextGrid::put_text_across_rows(std::string_view text) {
    if (text.empty()) return;
    if (wrap_pending_) scroll_window();
    mark_home_ = false;
    int row = cursor_row_;
    int column = cursor_column_;
    const CellAttribute colour = current_colour_;
    Cell* line = row_start(row);
    const std::size_t last = text.size() - 1;
    bool drawn = false;
    for (std::size_t i = 0;; ++i) {
        if (rewrite(line[column - 1], Cell{static_cast<std::uint8_t>(text[i]), colour}))
            drawn = true;
        if (column < ScreenColumns) {
            ++column;
        } else if (row < ScrollBottomRow) {
            ++row;
            column = 1;
            line = row_start(row);
        } else if (i < last) {
            // Rows 24 and 25 go on at row 24, column 1 of a scrolled window.
            scroll_window();
            row = ScrollBottomRow;
            column = 1;
            line = row_start(row);
        } else {
            // The text ended on column 80 of row 24 or 25: the new line waits
            // for the next output (the cursor stays on the last byte's row).
            wrap_pending_ = true;
            break;
        }
        if (i == last) break;
    }
    cursor_row_ = row;
    cursor_column_ = column;
    if (drawn) drew();
    changed();
}

void TextGrid::step_cursor_back() {
    if (wrap_pending_)
        scroll_window(); // the cursor is then at row 24, column 1
    else if (cursor_row_ == 1 && cursor_column_ == 1 && !mark_home_)
        return; // the top left cell: nothing to do
    if (cursor_column_ > 1)
        set_position(cursor_row_, cursor_column_ - 1);
    else if (cursor_row_ > 1)
        set_position(cursor_row_ - 1, ScreenColumns);
    else
        mark_home_ = false;
    changed();
}

void TextGrid::set_cursor_shown(bool shown) {
    if (cursor_shown_ == shown) return;
    cursor_shown_ = shown;
    if (shown) mark_home_ = false;
    drew();
    changed();
}

void TextGrid::open_screen() {
    // The grid and the cursor are taken over as found.
    current_colour_ = DefaultAttribute;
    border_colour_ = 0;
    cursor_shown_ = false;
    wrap_pending_ = false;
    drew();
    changed();
    if (cursor_row_ == ScreenRows) end_line();
}

void TextGrid::close_screen() {
    cursor_shown_ = true;
    drew();
    if (mode_switched_) {
        // Back to the start-up mode: the whole screen is blanked and the mark
        // goes to the top left; the writing position and colour stay.
        mode_switched_ = false;
        blank_all(DefaultAttribute);
        mark_home_ = true;
    }
    changed();
}

} // namespace machine
