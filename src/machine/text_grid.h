#pragma once
// The 25 x 80 text screen as a pure grid model: cells, cursor and colour,
// and what each of the program's screen operations does to them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int ScrollBottomRow = 24; // rows 1 to 24 scroll, row 25 never moves

// Bits 0-3 foreground, 4-6 background, 7 blink.
using CellAttribute = std::uint8_t;
inline constexpr CellAttribute DefaultAttribute = 7;
inline constexpr CellAttribute ForegroundBits = 0x0F;
inline constexpr CellAttribute BackgroundBits = 0x70;
inline constexpr CellAttribute BlinkBit = 0x80;
inline constexpr int BackgroundShift = 4;

struct Cell {
    std::uint8_t glyph = ' '; // a code page 437 byte; every value is a glyph
    CellAttribute attribute = DefaultAttribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using Grid = std::array<Cell, ScreenRows * ScreenColumns>;

// An optional integer argument: std::nullopt is "omitted", distinct from every value.
using OptionalArg = std::optional<std::int16_t>;

// The PC's sixteen colours by their numbers. A background counts with its
// low three bits only (LightBlue is Blue there).
enum class Colour : std::int16_t {
    Black,
    Blue,
    Green,
    Cyan,
    Red,
    Magenta,
    Brown,
    LightGrey,
    DarkGrey,
    LightBlue,
    LightGreen,
    LightCyan,
    LightRed,
    LightMagenta,
    Yellow,
    White,
};

// A foreground on a background, as set_colour takes them.
struct ColourPair {
    Colour foreground;
    Colour background;
};

class TextGrid {
  public:
    // A terminal shows a blank screen before the program's first output: the
    // grid starts as spaces in attribute 7 with the cursor at the top left.
    constexpr TextGrid() = default;

    // Those that can refuse an argument return false (run-time error 5) and
    // keep what they did before the refused test: set_colour with a good
    // foreground and a bad background has already changed the foreground.
    bool set_screen_mode(int mode);
    void clear_screen();
    bool set_colour(OptionalArg foreground, OptionalArg background = std::nullopt,
                    OptionalArg border = std::nullopt);
    bool move_cursor(OptionalArg row, OptionalArg column = std::nullopt) {
        if (row && !in_range(*row, 1, ScreenRows)) return false;
        if (column && !in_range(*column, 1, ScreenColumns)) return false;
        if (!row && !column) return true;
        // A pending wrap counts as row 24 (also after writing row 25), so a
        // column alone lands there.
        if (row)
            cursor_row_ = *row;
        else if (column && wrap_pending_)
            cursor_row_ = ScrollBottomRow;
        if (column) {
            cursor_column_ = *column;
            wrap_pending_ = false;
        }
        // A row alone leaves a pending wrap pending: the next output still
        // scrolls and goes on at row 24, column 1.
        mark_home_ = false;
        changed();
        return true;
    }
    void print_text(std::string_view text) {
        // The fit rule: an item that would cross the right margin but fits on
        // a row of its own starts on the next row; a longer one starts here
        // and wraps.
        const auto length = static_cast<int>(std::min<std::size_t>(text.size(), ScreenColumns + 1));
        if (length <= ScreenColumns && cursor_column() + length - 1 > ScreenColumns) end_line();
        put_text(text);
    }
    void put_text(std::string_view text) {
        // Short of the row's last column: no wrap and no scroll.
        if (!wrap_pending_ && !text.empty() &&
            static_cast<std::size_t>(cursor_column_) + text.size() <= ScreenColumns) [[likely]]
            put_text_within_row(text);
        else
            put_text_across_rows(text);
    }
    void end_line() {
        if (wrap_pending_) scroll_window();
        if (cursor_row_ < ScrollBottomRow)
            set_position(cursor_row_ + 1, 1);
        else
            scroll_window();
        changed();
    }
    void step_cursor_back();
    void set_cursor_shown(bool shown);
    void open_screen();
    void close_screen();

    const Grid& cells() const { return cells_; }
    const Cell& cell(int row, int column) const { // 1-based
        return cells_[(row - 1) * ScreenColumns + (column - 1)];
    }
    // While wrap_pending is set the cursor counts as row 24, column 0.
    int cursor_row() const { return wrap_pending_ ? ScrollBottomRow : cursor_row_; }
    int cursor_column() const { return wrap_pending_ ? 0 : cursor_column_; }
    // Where the cursor mark stands when shown (1-based): the cursor cell; while
    // a wrap is pending, column 80 of the row the last write ended on; at the
    // top left after close_screen switched the mode back, until the cursor
    // next moves.
    int mark_row() const { return mark_home_ ? 1 : cursor_row_; }
    int mark_column() const {
        return mark_home_ ? 1 : (wrap_pending_ ? ScreenColumns : cursor_column_);
    }
    bool wrap_pending() const { return wrap_pending_; }
    bool cursor_shown() const { return cursor_shown_; }
    CellAttribute current_colour() const { return current_colour_; }
    int border_colour() const { return border_colour_; }
    bool mode_switched() const { return mode_switched_; }
    // Bumped by every change to cells, cursor position, wrap_pending or
    // cursor_shown (and so by every change of the cursor mark): a cheap
    // "dirty" test. Calls that change nothing leave it alone.
    std::uint64_t revision() const { return revision_; }
    // Bumped only by what a frame shows: a cell's glyph or colour, and the
    // cursor while it is shown. Rewriting a cell as it stands leaves it alone.
    std::uint64_t drawing_revision() const { return drawing_revision_; }

  private:
    static constexpr bool in_range(std::int16_t value, int low, int high) {
        return value >= low && value <= high;
    }
    // True when the cell changed.
    static bool rewrite(Cell& cell, Cell with) {
        if (cell == with) return false;
        cell = with;
        return true;
    }
    void put_text_within_row(std::string_view text) {
        mark_home_ = false;
        Cell* cell = row_start(cursor_row_) + (cursor_column_ - 1);
        bool drawn = false;
        for (const char byte : text)
            if (rewrite(*cell++, Cell{static_cast<std::uint8_t>(byte), current_colour_}))
                drawn = true;
        cursor_column_ += static_cast<int>(text.size());
        if (drawn) drew();
        changed();
    }
    void put_text_across_rows(std::string_view text);
    void scroll_window();
    void blank_all(CellAttribute attribute);
    void reset_after_mode_switch();
    void set_position(int row, int column) {
        cursor_row_ = row;
        cursor_column_ = column;
        wrap_pending_ = false;
        mark_home_ = false;
    }
    void changed() {
        ++revision_;
        if (cursor_shown_) ++drawing_revision_;
    }
    void drew() { ++drawing_revision_; }
    Cell* row_start(int row) { return cells_.data() + (row - 1) * ScreenColumns; }

    Grid cells_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    bool wrap_pending_ = false;
    bool cursor_shown_ = false;
    CellAttribute current_colour_ = DefaultAttribute;
    int border_colour_ = 0;
    bool mode_switched_ = false; // a terminal starts in a mode other than the target
    bool mark_home_ = false;     // close_screen's switch put the mark at the top left
    std::uint64_t revision_ = 0;
    std::uint64_t drawing_revision_ = 0;
};

namespace detail {
inline constinit TextGrid the_screen;
} // namespace detail

// The one screen the program draws on.
inline TextGrid& screen() {
    return detail::the_screen;
}

} // namespace machine
