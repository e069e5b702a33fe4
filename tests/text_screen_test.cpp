// The text screen's grid rules, checked through the pure TextGrid model.
#include "machine/text_screen.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using machine::CellAttribute;
using machine::OptionalArg;
using machine::TextGrid;
using std::nullopt;

constexpr int Rows = machine::ScreenRows;
constexpr int Columns = machine::ScreenColumns;

// The letter a filled row holds: row 1 'A' ... row 25 'Y'.
char row_letter(int row) {
    // Rows count from 1, hence the minus one.
    return static_cast<char>('A' + row - 1);
}

std::string row_text(const TextGrid& screen, int row) {
    std::string text;
    for (int column = 1; column <= Columns; ++column)
        text += static_cast<char>(screen.cell(row, column).glyph);
    return text;
}

bool row_has_attribute(const TextGrid& screen, int row, CellAttribute attribute) {
    for (int column = 1; column <= Columns; ++column)
        if (screen.cell(row, column).attribute != attribute) return false;
    return true;
}

std::string blank_row() {
    return std::string(Columns, ' ');
}
std::string full_row(int row) {
    return std::string(Columns, row_letter(row));
}

// Row r holds 80 times its letter; the cursor is then moved to (row, column).
void fill_rows(TextGrid& screen) {
    for (int row = 1; row <= Rows; ++row) {
        screen.move_cursor(row, 1);
        screen.put_text(full_row(row));
    }
}

void fill_and_move(TextGrid& screen, int row, int column) {
    fill_rows(screen);
    ASSERT_TRUE(screen.move_cursor(row, column));
}

// "abcd...", so the first byte of an item is easy to find.
std::string item(int length) {
    // The letters repeat after 26, and a shorter item is the beginning of a longer one, so
    // item(200).substr(160) is what remains after two full rows. Lower case keeps items distinct
    // from the capitals of filled rows.
    std::string text;
    for (int i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Rows and columns count from 1. Column 0 occurs only as the position reported while a wrap is
// pending.
struct Position {
    int row;
    int column;
    friend bool operator==(const Position&, const Position&) = default;
};

Position cursor_of(const TextGrid& screen) {
    return {screen.cursor_row(), screen.cursor_column()};
}

// Lets failed comparisons, and the messages below, show a position as "(24, 0)".
std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "(" << p.row << ", " << p.column << ")";
}

// --- Start-up state ----------------------------------------------------------

TEST(TextGrid, StartsBlankWithTheCursorAtTheTopLeft) {
    TextGrid screen;
    for (int row = 1; row <= Rows; ++row) {
        EXPECT_EQ(row_text(screen, row), blank_row());
        EXPECT_TRUE(row_has_attribute(screen, row, 7));
    }
    EXPECT_EQ(cursor_of(screen), (Position{1, 1}));
    EXPECT_FALSE(screen.wrap_pending());
    EXPECT_FALSE(screen.cursor_shown());
    EXPECT_EQ(screen.current_colour(), 7);
    EXPECT_EQ(screen.border_colour(), 0);
}

// --- Colours -----------------------------------------------------------------

struct ColourCase {
    // In these tables nullopt means the argument is not given, so the part it names keeps its
    // value.
    OptionalArg foreground;
    OptionalArg background;
    CellAttribute expected;
};

TEST(TextGrid, ColourArithmetic) {
    const ColourCase cases[] = {
        {1, 0, 0x01},  {14, 0, 0x0E}, {14, 9, 0x1E},      {2, 0, 0x02},
        {3, 9, 0x13},  {7, 0, 0x07},  {5, 15, 0x75},      {10, 8, 0x0A},
        {30, 0, 0x8E}, {16, 0, 0x80}, {31, 7, 0xFF},      {15, 15, 0x7F},
        {0, 0, 0x00},  {0, 8, 0x00},  {nullopt, 1, 0x17}, {12, nullopt, 0x0C},
    };
    for (const auto& c : cases) {
        TextGrid screen; // colour 7 to begin with
        EXPECT_TRUE(screen.set_colour(c.foreground, c.background));
        EXPECT_EQ(screen.current_colour(), c.expected)
            << "foreground " << c.foreground.value_or(-99) << " background "
            << c.background.value_or(-99);
    }
}

TEST(TextGrid, ForegroundKeepsTheBackgroundAndDropsTheOldBlink) {
    TextGrid screen;
    screen.set_colour(30, 3); // blinking yellow on cyan
    ASSERT_EQ(screen.current_colour(), 0xBE);
    screen.set_colour(1);
    EXPECT_EQ(screen.current_colour(), 0x31);
    screen.set_colour(20);
    screen.set_colour(nullopt, 5); // a background keeps the blink
    EXPECT_EQ(screen.current_colour(), 0xD4);
}

TEST(TextGrid, ColourChangesNoCellAlreadyOnTheScreen) {
    TextGrid screen;
    screen.put_text("abc");
    const auto before = screen.cells();
    const auto revision = screen.revision();
    screen.set_colour(14, 9);
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(screen.revision(), revision);
    screen.put_text("d");
    EXPECT_EQ(screen.cell(1, 4).attribute, 0x1E);
    EXPECT_EQ(screen.cell(1, 3).attribute, 0x07);
}

// The last two fields are checked for refused calls too, because a refusal may come after part of
// the change is done.
struct ColourErrorCase {
    OptionalArg foreground;
    OptionalArg background;
    OptionalArg border;
    bool accepted;
    CellAttribute colour_after; // from (7 on 2), border 4
    int border_after;
};

TEST(TextGrid, ColourRangeTestsComeJustBeforeTheirOwnChange) {
    const ColourErrorCase cases[] = {
        {32, 0, nullopt, false, 0x27, 4}, // refused foreground: nothing changes
        {-1, 0, nullopt, false, 0x27, 4}, //
        {-32768, nullopt, nullopt, false, 0x27, 4},
        {1, 16, nullopt, false, 0x21, 4},           // refused background: foreground done
        {1, -1, nullopt, false, 0x21, 4},           //
        {nullopt, 16, nullopt, false, 0x27, 4},     //
        {2, 3, 16, false, 0x32, 4},                 // refused border: both colours done
        {nullopt, nullopt, -1, false, 0x27, 4},     //
        {nullopt, nullopt, 15, true, 0x27, 15},     // border accepted
        {nullopt, nullopt, 0, true, 0x27, 0},       //
        {31, 15, 15, true, 0xFF, 15},               // upper limits
        {0, 0, 0, true, 0x00, 0},                   // lower limits
        {nullopt, nullopt, nullopt, true, 0x27, 4}, // nothing given
    };
    for (const auto& c : cases) {
        TextGrid screen;
        screen.set_colour(7, 2, 4);
        screen.move_cursor(5, 6);
        const auto cells = screen.cells();
        const auto revision = screen.revision();
        EXPECT_EQ(screen.set_colour(c.foreground, c.background, c.border), c.accepted);
        EXPECT_EQ(screen.current_colour(), c.colour_after)
            << c.foreground.value_or(-99) << ", " << c.background.value_or(-99) << ", "
            << c.border.value_or(-99);
        EXPECT_EQ(screen.border_colour(), c.border_after);
        EXPECT_EQ(screen.cells(), cells);
        EXPECT_EQ(cursor_of(screen), (Position{5, 6}));
        EXPECT_EQ(screen.revision(), revision);
    }
}

// --- Cursor moves ------------------------------------------------------------

struct MoveCase {
    // A missing argument keeps that coordinate, so (12, nullopt) from (7, 9) goes to (12, 9).
    OptionalArg row;
    OptionalArg column;
    bool accepted;
    Position after; // from (7, 9)
};

TEST(TextGrid, MoveCursorTestsBothArgumentsBeforeMoving) {
    const MoveCase cases[] = {
        {25, 1, true, {25, 1}},       {1, 80, true, {1, 80}},
        {25, 80, true, {25, 80}},     {12, nullopt, true, {12, 9}},
        {nullopt, 40, true, {7, 40}}, {nullopt, nullopt, true, {7, 9}},
        {0, 1, false, {7, 9}},        {26, 1, false, {7, 9}},
        {1, 0, false, {7, 9}},        {1, 81, false, {7, 9}},
        {-1, 1, false, {7, 9}},       {1, -80, false, {7, 9}},
        {0, nullopt, false, {7, 9}},  {nullopt, 81, false, {7, 9}},
        {3, 81, false, {7, 9}},       {26, 3, false, {7, 9}},
    };
    for (const auto& c : cases) {
        TextGrid screen;
        screen.move_cursor(7, 9);
        const auto revision = screen.revision();
        EXPECT_EQ(screen.move_cursor(c.row, c.column), c.accepted)
            << c.row.value_or(-99) << ", " << c.column.value_or(-99);
        EXPECT_EQ(cursor_of(screen), c.after)
            << c.row.value_or(-99) << ", " << c.column.value_or(-99);
        if (!c.accepted) {
            EXPECT_EQ(screen.revision(), revision);
        }
    }
}

// --- The fit rule ------------------------------------------------------------

struct FitCase {
    int row;
    int column;
    int length;
    // Differs from the starting position when the item moves to a new row before its first byte is
    // written.
    Position starts_at; // where the item's first byte lands
    Position cursor;    // after the item
};

TEST(TextGrid, FitRule) {
    const FitCase cases[] = {
        {10, 39, 45, {11, 1}, {11, 46}},   // would cross, fits a row: next row
        {10, 39, 100, {10, 39}, {11, 59}}, // longer than a row: starts here and wraps
        {10, 39, 42, {10, 39}, {11, 1}},   // ends exactly on column 80
        {10, 39, 43, {11, 1}, {11, 44}},   //
        {10, 1, 80, {10, 1}, {11, 1}},     // a whole row from column 1
        {10, 2, 80, {11, 1}, {12, 1}},     //
        {10, 2, 81, {10, 2}, {11, 3}},     // 81 bytes never move first
        {10, 80, 1, {10, 80}, {11, 1}},    //
        {10, 80, 2, {11, 1}, {11, 3}},     //
        {1, 1, 0, {1, 1}, {1, 1}},         // an empty item stays put
    };
    for (const auto& c : cases) {
        TextGrid screen;
        fill_and_move(screen, c.row, c.column);
        screen.print_text(item(c.length));
        SCOPED_TRACE(::testing::Message()
                     << "from (" << c.row << ", " << c.column << ") length " << c.length);
        EXPECT_EQ(cursor_of(screen), c.cursor);
        if (c.length > 0) {
            EXPECT_EQ(screen.cell(c.starts_at.row, c.starts_at.column).glyph, 'a');
        }
        if (c.starts_at.row != c.row) {
            // The rest of the row the cursor stood on is left as it was.
            EXPECT_EQ(row_text(screen, c.row), full_row(c.row));
        }
    }
}

TEST(TextGrid, FitRuleAtTheBottomScrollsFirst) {
    TextGrid screen;
    fill_and_move(screen, 24, 50);
    screen.print_text(item(40));
    EXPECT_EQ(cursor_of(screen), (Position{24, 41}));
    EXPECT_EQ(row_text(screen, 23), full_row(24)); // moved up untouched
    EXPECT_EQ(row_text(screen, 24), item(40) + std::string(40, ' '));
    EXPECT_EQ(row_text(screen, 25), full_row(25));
}

TEST(TextGrid, EmptyItemAtColumn80ChangesNothing) {
    TextGrid screen;
    fill_and_move(screen, 10, 80);
    const auto cells = screen.cells();
    const auto revision = screen.revision();
    screen.print_text("");
    EXPECT_EQ(screen.cells(), cells);
    EXPECT_EQ(cursor_of(screen), (Position{10, 80}));
    EXPECT_EQ(screen.revision(), revision);
    screen.end_line();
    EXPECT_EQ(cursor_of(screen), (Position{11, 1}));
    EXPECT_EQ(screen.cells(), cells);
}

// --- Deferred wrap -----------------------------------------------------------

TEST(TextGrid, AWriteEndingOnColumn80OfRow24DefersTheNewLine) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(80));
    EXPECT_TRUE(screen.wrap_pending());
    EXPECT_EQ(cursor_of(screen), (Position{24, 0}));
    EXPECT_EQ(row_text(screen, 1), full_row(1)); // nothing scrolled yet
    EXPECT_EQ(row_text(screen, 24), item(80));

    // The deferred scroll takes the colour in effect when it is carried out.
    screen.set_colour(3, 9);
    screen.put_text("x");
    EXPECT_FALSE(screen.wrap_pending());
    EXPECT_EQ(cursor_of(screen), (Position{24, 2}));
    EXPECT_EQ(row_text(screen, 1), full_row(2));
    EXPECT_EQ(row_text(screen, 23), item(80));
    EXPECT_EQ(row_text(screen, 24), "x" + std::string(79, ' '));
    EXPECT_TRUE(row_has_attribute(screen, 24, 0x13));
    EXPECT_TRUE(row_has_attribute(screen, 23, 0x07));
    EXPECT_EQ(row_text(screen, 25), full_row(25));
}

TEST(TextGrid, AWriteEndingOnColumn80OfRow25DefersTheNewLine) {
    TextGrid screen;
    fill_and_move(screen, 25, 1);
    screen.put_text(item(80));
    EXPECT_TRUE(screen.wrap_pending());
    EXPECT_EQ(cursor_of(screen), (Position{24, 0}));
    EXPECT_EQ(row_text(screen, 24), full_row(24));

    screen.put_text("x");
    EXPECT_EQ(cursor_of(screen), (Position{24, 2}));
    EXPECT_EQ(row_text(screen, 23), full_row(24));
    EXPECT_EQ(row_text(screen, 24), "x" + std::string(79, ' '));
    EXPECT_EQ(row_text(screen, 25), item(80));
}

TEST(TextGrid, ARowEndingOnColumn80AboveRow24DoesNotDefer) {
    TextGrid screen;
    fill_and_move(screen, 23, 1);
    screen.put_text(item(80));
    EXPECT_FALSE(screen.wrap_pending());
    EXPECT_EQ(cursor_of(screen), (Position{24, 1}));
}

TEST(TextGrid, AnEmptyTextLeavesAPendingWrapPending) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(80));
    const auto cells = screen.cells();
    const auto revision = screen.revision();
    screen.put_text("");
    screen.print_text("");
    EXPECT_TRUE(screen.wrap_pending());
    EXPECT_EQ(screen.cells(), cells);
    EXPECT_EQ(screen.revision(), revision);
}

TEST(TextGrid, APendingWrapCountsAsColumn0ForTheFitRule) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(80));
    screen.print_text(item(80)); // fits behind column 0: one scroll only
    EXPECT_EQ(row_text(screen, 23), item(80));
    EXPECT_EQ(row_text(screen, 24), item(80));
    EXPECT_EQ(row_text(screen, 22), full_row(23));
    EXPECT_TRUE(screen.wrap_pending());
}

TEST(TextGrid, ARowAloneLeavesAPendingWrapAndAColumnClearsIt) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(80));
    ASSERT_TRUE(screen.move_cursor(5, nullopt));
    EXPECT_TRUE(screen.wrap_pending());
    screen.put_text("x");
    EXPECT_EQ(cursor_of(screen), (Position{24, 2}));
    EXPECT_EQ(screen.cell(24, 1).glyph, 'x');

    screen.move_cursor(24, 1);
    screen.put_text(item(80));
    ASSERT_TRUE(screen.move_cursor(nullopt, 7));
    EXPECT_FALSE(screen.wrap_pending());
    EXPECT_EQ(cursor_of(screen), (Position{24, 7}));

    // A wrap pending from row 25 counts as row 24 too.
    screen.move_cursor(25, 1);
    screen.put_text(item(80));
    ASSERT_TRUE(screen.move_cursor(nullopt, 7));
    EXPECT_EQ(cursor_of(screen), (Position{24, 7}));
}

// --- Line ends ---------------------------------------------------------------

struct LineCase {
    int row;
    int length;
    int text_row;                                  // where the line's text ends up
    int cursor_row;                                // column 1
    // Pairs of row number and complete text; a blank text also has its colour checked.
    std::vector<std::pair<int, std::string>> rows; // further expected rows
};

TEST(TextGrid, PrintedLineClosedByEndLine) {
    const LineCase cases[] = {
        // 80 characters: the row after the text is skipped, not blanked.
        {1, 80, 1, 3, {{2, full_row(2)}, {3, full_row(3)}}},
        {10, 80, 10, 12, {{11, full_row(11)}}},
        {22, 80, 22, 24, {{23, full_row(23)}, {24, full_row(24)}}},
        {23, 80, 22, 24, {{21, full_row(22)}, {23, full_row(24)}, {24, blank_row()}}},
        {24, 80, 22, 24, {{21, full_row(23)}, {23, blank_row()}, {24, blank_row()}}},
        // 79 characters: the next row only.
        {1, 79, 1, 2, {{2, full_row(2)}}},
        {23, 79, 23, 24, {{24, full_row(24)}}},
        {24, 79, 23, 24, {{22, full_row(23)}, {24, blank_row()}}},
        {25, 79, 25, 24, {{23, full_row(24)}, {24, blank_row()}}},
        // Row 25, 80 characters: the wrap is deferred, then two scrolls.
        {25, 80, 25, 24, {{22, full_row(24)}, {23, blank_row()}, {24, blank_row()}}},
    };
    for (const auto& c : cases) {
        TextGrid screen;
        fill_and_move(screen, c.row, 1);
        screen.set_colour(3, 9);
        screen.print_text(item(c.length));
        screen.end_line();
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " length " << c.length);
        EXPECT_EQ(cursor_of(screen), (Position{c.cursor_row, 1}));
        EXPECT_FALSE(screen.wrap_pending());
        EXPECT_EQ(row_text(screen, c.text_row).substr(0, c.length), item(c.length));
        for (const auto& [row, text] : c.rows) {
            EXPECT_EQ(row_text(screen, row), text) << "row " << row;
            if (text == blank_row()) {
                EXPECT_TRUE(row_has_attribute(screen, row, 0x13));
            }
        }
        if (c.row != 25) {
            EXPECT_EQ(row_text(screen, 25), full_row(25));
        }
    }
}

TEST(TextGrid, EndLineWritesNothing) {
    TextGrid screen;
    fill_and_move(screen, 7, 30);
    const auto cells = screen.cells();
    screen.end_line();
    EXPECT_EQ(screen.cells(), cells);
    EXPECT_EQ(cursor_of(screen), (Position{8, 1}));
}

// --- Scrolling ---------------------------------------------------------------

TEST(TextGrid, ScrollingMovesRows2To24UpAndKeepsRow25) {
    TextGrid screen;
    fill_and_move(screen, 24, 17);
    screen.set_colour(3, 9);
    screen.end_line();
    EXPECT_EQ(cursor_of(screen), (Position{24, 1}));
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(row_text(screen, row), full_row(row + 1)) << "row " << row;
        EXPECT_TRUE(row_has_attribute(screen, row, 0x07)) << "row " << row;
    }
    EXPECT_EQ(row_text(screen, 24), blank_row());
    EXPECT_TRUE(row_has_attribute(screen, 24, 0x13));
    EXPECT_EQ(row_text(screen, 25), full_row(25));
    EXPECT_TRUE(row_has_attribute(screen, 25, 0x07));
}

TEST(TextGrid, WritingPastColumn80OfRow25GoesOnAtRow24) {
    TextGrid screen;
    fill_and_move(screen, 25, 75);
    screen.put_text("0123456789");
    EXPECT_EQ(cursor_of(screen), (Position{24, 5}));
    EXPECT_FALSE(screen.wrap_pending());
    EXPECT_EQ(row_text(screen, 25), std::string(74, 'Y') + "012345");
    EXPECT_EQ(row_text(screen, 24), "6789" + std::string(76, ' '));
    EXPECT_EQ(row_text(screen, 23), full_row(24));
    EXPECT_EQ(row_text(screen, 1), full_row(2));
}

TEST(TextGrid, ALongTextAtRow24ScrollsForEveryFullRow) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(200));
    EXPECT_EQ(cursor_of(screen), (Position{24, 41}));
    EXPECT_EQ(row_text(screen, 22), item(80));
    EXPECT_EQ(row_text(screen, 23), item(160).substr(80));
    EXPECT_EQ(row_text(screen, 24).substr(0, 40), item(200).substr(160));
    EXPECT_EQ(row_text(screen, 21), full_row(23));
}

TEST(TextGrid, EveryByteIsAGlyph) {
    TextGrid screen;
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    screen.put_text(all);
    for (int byte = 0; byte < 256; ++byte) {
        const int offset = byte;
        EXPECT_EQ(screen.cell(1 + offset / Columns, 1 + offset % Columns).glyph, byte);
    }
    EXPECT_EQ(cursor_of(screen), (Position{4, 17}));
}

TEST(TextGrid, ClearScreenTakesTheCurrentColour) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(80)); // wrap pending
    screen.set_colour(14, 9);
    screen.clear_screen();
    for (int row = 1; row <= Rows; ++row) {
        EXPECT_EQ(row_text(screen, row), blank_row());
        EXPECT_TRUE(row_has_attribute(screen, row, 0x1E));
    }
    EXPECT_EQ(cursor_of(screen), (Position{1, 1}));
    EXPECT_FALSE(screen.wrap_pending());
}

// --- Erasing -----------------------------------------------------------------

struct BackCase {
    Position from;
    Position to;
};

TEST(TextGrid, StepCursorBack) {
    const BackCase cases[] = {
        {{1, 1}, {1, 1}},    {{1, 2}, {1, 1}},  {{5, 1}, {4, 80}},    {{5, 10}, {5, 9}},
        {{25, 1}, {24, 80}}, {{2, 1}, {1, 80}}, {{24, 80}, {24, 79}},
    };
    for (const auto& c : cases) {
        TextGrid screen;
        fill_and_move(screen, c.from.row, c.from.column);
        const auto cells = screen.cells();
        screen.step_cursor_back();
        EXPECT_EQ(cursor_of(screen), c.to) << "from " << c.from;
        EXPECT_EQ(screen.cells(), cells);
    }
}

TEST(TextGrid, StepCursorBackAfterADeferredWrap) {
    for (int row : {24, 25}) {
        TextGrid screen;
        fill_and_move(screen, row, 1);
        screen.put_text(item(79) + "!");
        screen.step_cursor_back();
        EXPECT_FALSE(screen.wrap_pending());
        EXPECT_EQ(cursor_of(screen), (Position{23, 80})) << "row " << row;
        if (row == 24) {
            EXPECT_EQ(screen.cell(23, 80).glyph, '!');
        }
        EXPECT_EQ(row_text(screen, 24), blank_row());
    }
}

TEST(TextGrid, CursorShownIsLeftAloneByWriting) {
    TextGrid screen;
    screen.set_cursor_shown(true);
    screen.put_text(item(300));
    screen.end_line();
    screen.step_cursor_back();
    screen.clear_screen();
    EXPECT_TRUE(screen.cursor_shown());
    screen.set_cursor_shown(false);
    EXPECT_FALSE(screen.cursor_shown());
}

// --- Display mode, taking over and giving back --------------------------------

TEST(TextGrid, FirstSetScreenModeSwitchesAndResets) {
    TextGrid screen;
    fill_and_move(screen, 24, 1);
    screen.put_text(item(80)); // wrap pending
    screen.set_colour(14, 9, 3);
    screen.set_cursor_shown(true);
    ASSERT_TRUE(screen.set_screen_mode(0));
    for (int row = 1; row <= Rows; ++row) {
        EXPECT_EQ(row_text(screen, row), blank_row());
        EXPECT_TRUE(row_has_attribute(screen, row, 0x07));
    }
    EXPECT_EQ(screen.current_colour(), 7);
    EXPECT_EQ(screen.border_colour(), 0);
    EXPECT_EQ(cursor_of(screen), (Position{1, 1}));
    EXPECT_FALSE(screen.wrap_pending());
    EXPECT_FALSE(screen.cursor_shown());
    EXPECT_TRUE(screen.mode_switched());
}

TEST(TextGrid, LaterSetScreenModeOnlyHidesTheCursor) {
    TextGrid screen;
    screen.set_screen_mode(0);
    screen.set_colour(14, 9);
    screen.move_cursor(24, 1);
    screen.put_text(item(80)); // wrap pending
    screen.set_cursor_shown(true);
    const auto cells = screen.cells();
    ASSERT_TRUE(screen.set_screen_mode(0));
    EXPECT_EQ(screen.current_colour(), 0x1E);
    EXPECT_EQ(screen.cells(), cells);
    EXPECT_TRUE(screen.wrap_pending());
    EXPECT_FALSE(screen.cursor_shown());

    const auto revision = screen.revision();
    screen.set_screen_mode(0); // nothing left to change
    EXPECT_EQ(screen.revision(), revision);
}

TEST(TextGrid, OtherScreenModesAreRefused) {
    for (int mode : {1, 2, 7, -1, 13}) {
        TextGrid screen;
        fill_and_move(screen, 5, 5);
        screen.set_cursor_shown(true);
        const auto cells = screen.cells();
        const auto revision = screen.revision();
        EXPECT_FALSE(screen.set_screen_mode(mode));
        EXPECT_EQ(screen.cells(), cells);
        EXPECT_TRUE(screen.cursor_shown());
        EXPECT_FALSE(screen.mode_switched());
        EXPECT_EQ(screen.revision(), revision);
    }
}

TEST(TextGrid, OpenScreenKeepsTheCellsAndTheCursor) {
    TextGrid screen;
    fill_and_move(screen, 10, 33);
    screen.set_colour(14, 9, 2);
    screen.set_cursor_shown(true);
    const auto cells = screen.cells();
    screen.open_screen();
    EXPECT_EQ(screen.cells(), cells);
    EXPECT_EQ(cursor_of(screen), (Position{10, 33}));
    EXPECT_EQ(screen.current_colour(), 7);
    EXPECT_EQ(screen.border_colour(), 0);
    EXPECT_FALSE(screen.cursor_shown());
}

TEST(TextGrid, OpenScreenWithTheCursorOnRow25EndsTheLine) {
    TextGrid screen;
    fill_and_move(screen, 25, 10);
    screen.set_colour(14, 9);
    screen.open_screen();
    EXPECT_EQ(cursor_of(screen), (Position{24, 1}));
    EXPECT_EQ(row_text(screen, 1), full_row(2));
    EXPECT_EQ(row_text(screen, 23), full_row(24));
    EXPECT_EQ(row_text(screen, 24), blank_row());
    EXPECT_TRUE(row_has_attribute(screen, 24, 0x07)); // the colour is reset first
    EXPECT_EQ(row_text(screen, 25), full_row(25));
}

TEST(TextGrid, CloseScreenAfterAModeSwitchBlanksAndShowsTheCursor) {
    TextGrid screen;
    screen.set_screen_mode(0);
    screen.set_colour(14, 9);
    screen.clear_screen();
    screen.move_cursor(12, 30);
    screen.put_text("hello");
    screen.close_screen();
    for (int row = 1; row <= Rows; ++row) {
        EXPECT_EQ(row_text(screen, row), blank_row());
        EXPECT_TRUE(row_has_attribute(screen, row, 0x07));
    }
    EXPECT_TRUE(screen.cursor_shown());
    EXPECT_FALSE(screen.mode_switched());
    EXPECT_EQ(cursor_of(screen), (Position{12, 35})); // the writing position stays
    EXPECT_EQ(screen.current_colour(), 0x1E);
    EXPECT_EQ(screen.mark_row(), 1); // the mark shows at the top left
    EXPECT_EQ(screen.mark_column(), 1);

    // An error report goes on from where the cursor stood.
    screen.set_colour(7, 0);
    screen.end_line();
    screen.put_text("Error 6");
    EXPECT_EQ(row_text(screen, 13).substr(0, 8), "Error 6 ");
    EXPECT_EQ(screen.mark_row(), 13);
    EXPECT_EQ(screen.mark_column(), 8);

    // The start-up mode is back: a second close blanks nothing.
    screen.close_screen();
    EXPECT_EQ(row_text(screen, 13).substr(0, 7), "Error 6");
}

TEST(TextGrid, CloseScreenWithoutAModeSwitchKeepsTheScreen) {
    TextGrid screen;
    fill_and_move(screen, 8, 8);
    const auto cells = screen.cells();
    screen.close_screen();
    EXPECT_EQ(screen.cells(), cells);
    EXPECT_TRUE(screen.cursor_shown());
    EXPECT_EQ(screen.mark_row(), 8);
    EXPECT_EQ(screen.mark_column(), 8);
}

TEST(TextGrid, TheMarkOfAPendingWrapStandsOnColumn80) {
    TextGrid screen;
    screen.move_cursor(25, 1);
    screen.put_text(item(80));
    EXPECT_EQ(screen.mark_row(), 25);
    EXPECT_EQ(screen.mark_column(), 80);
}

// --- Revision ----------------------------------------------------------------

TEST(TextGrid, RevisionGrowsWithEveryVisibleChange) {
    using Step = void (*)(TextGrid&);
    const Step steps[] = {
        [](TextGrid& s) { s.put_text("x"); },      [](TextGrid& s) { s.print_text("abc"); },
        [](TextGrid& s) { s.end_line(); },         [](TextGrid& s) { s.step_cursor_back(); },
        [](TextGrid& s) { s.move_cursor(3, 4); },  [](TextGrid& s) { s.move_cursor(nullopt, 1); },
        [](TextGrid& s) { s.clear_screen(); },     [](TextGrid& s) { s.set_cursor_shown(true); },
        [](TextGrid& s) { s.set_screen_mode(0); }, [](TextGrid& s) { s.close_screen(); },
        [](TextGrid& s) { s.open_screen(); },
    };
    for (const auto step : steps) {
        TextGrid screen;
        screen.move_cursor(10, 10);
        screen.set_cursor_shown(false);
        const auto revision = screen.revision();
        step(screen);
        EXPECT_GT(screen.revision(), revision);
    }

    // A deferred wrap carried out by step_cursor_back.
    TextGrid screen;
    screen.move_cursor(24, 1);
    screen.put_text(item(80));
    const auto revision = screen.revision();
    screen.step_cursor_back();
    EXPECT_GT(screen.revision(), revision);
}

TEST(TextGrid, RevisionStaysForCallsThatChangeNothing) {
    using Step = void (*)(TextGrid&);
    const Step steps[] = {
        [](TextGrid& s) { s.put_text(""); },
        [](TextGrid& s) { s.print_text(""); },
        [](TextGrid& s) { s.move_cursor(nullopt, nullopt); },
        [](TextGrid& s) { s.move_cursor(0, 1); },
        [](TextGrid& s) { s.set_colour(14, 9, 3); },
        [](TextGrid& s) { s.set_colour(40); },
        [](TextGrid& s) { s.set_cursor_shown(false); },
        [](TextGrid& s) { s.step_cursor_back(); },
        [](TextGrid& s) { s.set_screen_mode(3); },
    };
    for (const auto step : steps) {
        TextGrid screen;
        screen.set_screen_mode(0); // later calls find the mode in force
        const auto revision = screen.revision();
        step(screen);
        screen.set_screen_mode(0);
        EXPECT_EQ(screen.revision(), revision);
    }
}

} // namespace
