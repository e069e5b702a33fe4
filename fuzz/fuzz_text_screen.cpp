// Random sequences of screen operations on a TextGrid.
//
// Input: a byte stream read as operations, each one byte naming it followed
// by its arguments.
#include "fuzz_check.h"
#include "machine/text_screen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace {

using machine::Cell;
using machine::CellAttribute;
using machine::OptionalArg;
using machine::ScreenColumns;
using machine::ScreenRows;
using machine::ScrollBottomRow;
using machine::TextGrid;

using Row = std::array<Cell, ScreenColumns>;

// Turns the input into arguments without ever failing: once the data runs out, byte() gives 0 and
// stays put, so an operation cut short still runs, with zeros for its missing arguments.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool done() const { return position_ >= data_.size(); }
    std::uint8_t byte() { return done() ? 0 : data_[position_++]; }
    // Mostly near the accepted ranges, now and then any 16-bit value.
    std::int16_t argument() {
        // A first byte below 0xF0 gives -32 to 207, which takes in values just below and above the
        // accepted rows, columns and colours; 0x20 gives 0. From 0xF0 on, that byte is dropped and
        // two more make up the value.
        const std::uint8_t b = byte();
        if (b < 0xF0) return static_cast<std::int16_t>(b - 0x20);
        return static_cast<std::int16_t>(byte() << 8 | byte());
    }
    // An argument not given takes no byte from the stream.
    OptionalArg optional_argument(bool given) {
        if (!given) return std::nullopt;
        return argument();
    }
    std::string text() {
        // The remainder by 0xA8 gives lengths 0 to 167.
        const std::size_t length = byte() % 0xA8; // up to two rows and a bit
        std::string text;
        // Stops when the data ends, so the text comes out shorter instead of being padded with the
        // zeros byte() would return.
        while (text.size() < length && !done())
            text.push_back(static_cast<char>(byte()));
        return text;
    }

  private:
    // A view without ownership: the input bytes must outlive the reader.
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

struct State {
    machine::Grid cells;
    int cursor_row, cursor_column, mark_row, mark_column, border;
    bool wrap_pending, cursor_shown, mode_switched;
    CellAttribute colour;
    std::uint64_t revision;

    explicit State(const TextGrid& s)
        : cells(s.cells()), cursor_row(s.cursor_row()), cursor_column(s.cursor_column()),
          mark_row(s.mark_row()), mark_column(s.mark_column()), border(s.border_colour()),
          wrap_pending(s.wrap_pending()), cursor_shown(s.cursor_shown()),
          mode_switched(s.mode_switched()), colour(s.current_colour()), revision(s.revision()) {}

    // What the revision stands for: whatever the terminal shows.
    bool shows_same(const State& o) const {
        // Colour, border and mode_switched are left out, so a change in those alone does not call
        // for a new revision.
        return cells == o.cells && cursor_row == o.cursor_row && cursor_column == o.cursor_column &&
               mark_row == o.mark_row && mark_column == o.mark_column &&
               wrap_pending == o.wrap_pending && cursor_shown == o.cursor_shown;
    }
    // This includes the revision: an operation checked with == must not raise it either.
    bool operator==(const State&) const = default;
};

Row row_of(const TextGrid& screen, int row) {
    Row cells;
    for (int column = 1; column <= ScreenColumns; ++column)
        cells[column - 1] = screen.cell(row, column);
    return cells;
}

Row blank_row(CellAttribute attribute) {
    Row cells;
    cells.fill(Cell{' ', attribute});
    return cells;
}

bool in_range(std::int16_t value, int low, int high) {
    return value >= low && value <= high;
}

void check_always(const TextGrid& screen, const State& before) {
    const int row = screen.cursor_row();
    const int column = screen.cursor_column();
    if (screen.wrap_pending())
        FUZZ_CHECK(row == ScrollBottomRow && column == 0, "a pending wrap off row 24, column 0");
    else
        FUZZ_CHECK(row >= 1 && row <= ScreenRows && column >= 1 && column <= ScreenColumns,
                   "cursor off the grid");
    FUZZ_CHECK(screen.mark_row() >= 1 && screen.mark_row() <= ScreenRows &&
                   screen.mark_column() >= 1 && screen.mark_column() <= ScreenColumns,
               "cursor mark off the grid");
    FUZZ_CHECK(screen.border_colour() >= 0 && screen.border_colour() <= 15, "border colour");
    const State after(screen);
    if (!after.shows_same(before))
        FUZZ_CHECK(after.revision > before.revision, "a change without a new revision");
}

// Row 25 takes what is written on it and what blanks the whole grid; it never
// moves with the window.
void write_row_25(Row& row_25, const State& before, const std::string& text) {
    // Judged by the state before the call, since the operation has already moved the cursor. A
    // pending wrap belongs to row 24, so its text does not start on row 25.
    if (before.wrap_pending || before.cursor_row != ScreenRows) return;
    // Counts the cursor's own cell: in the last column there is room for one character. Anything
    // beyond the room leaves row 25 as it is.
    const std::size_t room = ScreenColumns + 1 - before.cursor_column;
    const std::size_t count = std::min(text.size(), room);
    for (std::size_t i = 0; i < count; ++i)
        row_25[before.cursor_column - 1 + i] =
            Cell{static_cast<std::uint8_t>(text[i]), before.colour};
}

// True when a text that would fit on a row of its own runs past the right edge from here. With 80
// columns and the cursor in column 75, 6 characters end in column 80 and stay; 7 would reach 81
// and move. A text longer than a row is not moved.
bool print_starts_new_line(const State& before, const std::string& text) {
    const auto length = static_cast<int>(text.size());
    return length > 0 && length <= ScreenColumns &&
           before.cursor_column + length - 1 > ScreenColumns;
}

void check_set_colour(TextGrid& screen, const State& before, Reader& in) {
    const std::uint8_t given = in.byte();
    const OptionalArg foreground = in.optional_argument(given & 1);
    const OptionalArg background = in.optional_argument(given & 2);
    const OptionalArg border = in.optional_argument(given & 4);

    // Each test comes just before its own change.
    CellAttribute colour = before.colour;
    int border_colour = before.border;
    bool accepted = true;
    if (foreground) {
        accepted = in_range(*foreground, 0, 31);
        if (accepted)
            colour = static_cast<CellAttribute>((colour & 0x70) | (*foreground & 0x0F) |
                                                (*foreground >= 16 ? 0x80 : 0));
    }
    if (accepted && background) {
        accepted = in_range(*background, 0, 15);
        if (accepted)
            colour = static_cast<CellAttribute>((colour & 0x8F) | ((*background & 7) << 4));
    }
    if (accepted && border) {
        accepted = in_range(*border, 0, 15);
        if (accepted) border_colour = *border;
    }

    FUZZ_CHECK(screen.set_colour(foreground, background, border) == accepted,
               "set_colour accepted or refused the wrong arguments");
    FUZZ_CHECK(screen.current_colour() == colour && screen.border_colour() == border_colour,
               "set_colour gave the wrong colour");
    State expected = before;
    expected.colour = colour;
    expected.border = border_colour;
    FUZZ_CHECK(State(screen) == expected, "set_colour changed more than the colours");
}

void check_move_cursor(TextGrid& screen, const State& before, Reader& in) {
    const std::uint8_t given = in.byte();
    const OptionalArg row = in.optional_argument(given & 1);
    const OptionalArg column = in.optional_argument(given & 2);
    const bool accepted =
        (!row || in_range(*row, 1, ScreenRows)) && (!column || in_range(*column, 1, ScreenColumns));
    FUZZ_CHECK(screen.move_cursor(row, column) == accepted, "move_cursor tested the wrong way");
    if (!accepted) {
        FUZZ_CHECK(State(screen) == before, "a refused move_cursor changed something");
        return;
    }
    FUZZ_CHECK(screen.cells() == before.cells, "move_cursor changed a cell");
    if (column) {
        FUZZ_CHECK(!screen.wrap_pending() && screen.cursor_column() == *column &&
                       screen.cursor_row() == (row ? *row : before.cursor_row),
                   "move_cursor with a column went elsewhere");
    } else if (row && !before.wrap_pending) {
        FUZZ_CHECK(screen.cursor_row() == *row && screen.cursor_column() == before.cursor_column,
                   "move_cursor with a row alone went elsewhere");
    }
}

void check_blank_grid(const TextGrid& screen, CellAttribute attribute, const char* what) {
    const Cell blank{' ', attribute};
    FUZZ_CHECK(std::all_of(screen.cells().begin(), screen.cells().end(),
                           [&](const Cell& c) { return c == blank; }),
               what);
}

void check_end_line(const TextGrid& screen, const State& before) {
    if (before.wrap_pending) return;
    if (before.cursor_row < ScrollBottomRow) {
        FUZZ_CHECK(screen.cells() == before.cells, "end_line wrote a cell");
        FUZZ_CHECK(screen.cursor_row() == before.cursor_row + 1 && screen.cursor_column() == 1,
                   "end_line did not go to the next row");
        return;
    }
    // One scroll: rows 2 to 24 up by one, a blank row 24.
    for (int row = 1; row < ScrollBottomRow; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            FUZZ_CHECK(screen.cell(row, column) == before.cells[row * ScreenColumns + column - 1],
                       "end_line scrolled the window wrongly");
    FUZZ_CHECK(row_of(screen, ScrollBottomRow) == blank_row(before.colour),
               "end_line left row 24 not blank");
    FUZZ_CHECK(screen.cursor_row() == ScrollBottomRow && screen.cursor_column() == 1,
               "end_line at the bottom did not go to row 24, column 1");
}

void run_operation(TextGrid& screen, Row& row_25, Reader& in) {
    const State before(screen);
    switch (in.byte() % 11) {
    case 0: {
        const std::uint8_t b = in.byte();
        const int mode = b < 0xC0 ? 0 : b - 0xE0;
        const bool accepted = screen.set_screen_mode(mode);
        FUZZ_CHECK(accepted == (mode == 0), "set_screen_mode tested the wrong way");
        if (!accepted) {
            FUZZ_CHECK(State(screen) == before, "a refused set_screen_mode changed something");
            break;
        }
        FUZZ_CHECK(!screen.cursor_shown(), "set_screen_mode left the cursor shown");
        if (!before.mode_switched) {
            check_blank_grid(screen, machine::DefaultAttribute, "the mode switch did not blank");
            FUZZ_CHECK(screen.current_colour() == machine::DefaultAttribute &&
                           screen.cursor_row() == 1 && screen.cursor_column() == 1,
                       "the mode switch did not reset colour and cursor");
            row_25 = blank_row(machine::DefaultAttribute);
        } else {
            FUZZ_CHECK(screen.cells() == before.cells && screen.current_colour() == before.colour,
                       "a second set_screen_mode changed the screen");
        }
        break;
    }
    case 1:
        screen.clear_screen();
        check_blank_grid(screen, before.colour, "clear_screen did not blank in the colour");
        FUZZ_CHECK(screen.cursor_row() == 1 && screen.cursor_column() == 1,
                   "clear_screen left the cursor away from the top left");
        row_25 = blank_row(before.colour);
        break;
    case 2: check_set_colour(screen, before, in); break;
    case 3: check_move_cursor(screen, before, in); break;
    case 4: {
        const std::string text = in.text();
        screen.print_text(text);
        if (!print_starts_new_line(before, text)) write_row_25(row_25, before, text);
        break;
    }
    case 5: {
        const std::string text = in.text();
        screen.put_text(text);
        if (text.empty()) FUZZ_CHECK(State(screen) == before, "an empty text changed something");
        write_row_25(row_25, before, text);
        break;
    }
    case 6:
        screen.end_line();
        check_end_line(screen, before);
        break;
    case 7:
        screen.step_cursor_back();
        if (!before.wrap_pending)
            FUZZ_CHECK(screen.cells() == before.cells, "step_cursor_back wrote a cell");
        break;
    case 8: screen.set_cursor_shown(in.byte() & 1); break;
    case 9: screen.open_screen(); break;
    case 10:
        screen.close_screen();
        if (before.mode_switched) row_25 = blank_row(machine::DefaultAttribute);
        FUZZ_CHECK(screen.cursor_row() == before.cursor_row &&
                       screen.cursor_column() == before.cursor_column &&
                       screen.current_colour() == before.colour,
                   "close_screen moved the writing position or changed the colour");
        break;
    }
    check_always(screen, before);
    FUZZ_CHECK(row_of(screen, ScreenRows) == row_25, "row 25 changed without being written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TextGrid screen;
    Row row_25 = row_of(screen, ScreenRows);
    Reader in({data, size});
    while (!in.done())
        run_operation(screen, row_25, in);
    return 0;
}
