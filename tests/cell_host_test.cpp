// A platform that draws the cells itself: each frame comes as the cells that
// changed and the cursor, and not one terminal byte goes to it.
#include "host/platform.h"
#include "machine/keyboard_queue.h"
#include "machine/program_control.h"
#include "machine/text_screen.h"
#include "render/glyph_encoding.h"
#include "support/quit_on_f2.h"
#include "support/scripted_platform.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using host::CellChange;
using host::Cursor;
using Drawn = test_support::ScriptedPlatform::DrawnCells;

test_support::ScriptedPlatform page;

constexpr machine::CellAttribute YellowOnBlue = 0x1E;
constexpr std::uint8_t Yellow = 14;

void cell_program() {
    machine::init_program();
    machine::set_screen_mode(0);
    machine::set_colour(machine::ColourPair{machine::Colour::Yellow, machine::Colour::Blue});
    machine::move_cursor(3, 5);
    machine::print_text("ab");
    (void)machine::read_key();
    // One cell changes; the cursor, shown now, stands after it.
    machine::move_cursor(3, 6);
    machine::print_text("Z");
    machine::set_cursor_shown(true);
    (void)machine::read_key();
    // The same cell written as it stands, the cursor back where it was:
    // nothing on the screen changed.
    machine::move_cursor(3, 6);
    machine::print_text("Z");
    test_support::wait_for_f2_and_quit();
}

TEST(CellHost, TakesEachFrameAsTheCellsThatChangedAndTheCursor) {
    page.cells = true;
    // Well past a frame's interval: every wait may show a frame.
    page.event_interval_ns = 100'000'000;
    page.typed = {"x", "y", "\x1bOQ"};
    EXPECT_EQ(test_support::run_to_the_end(page, cell_program), 0);
    EXPECT_EQ(page.written, "") << "terminal bytes reached a platform that draws cells";
    ASSERT_EQ(page.frames.size(), 2U);

    // The first frame gives every cell, row by row.
    const Drawn& first = page.frames[0];
    ASSERT_EQ(first.cells.size(), std::size_t{machine::ScreenRows * machine::ScreenColumns});
    EXPECT_EQ(first.cells.front(), (CellChange{1, 1, {' ', machine::DefaultAttribute}}));
    EXPECT_EQ(first.cells[2 * machine::ScreenColumns + 4], (CellChange{3, 5, {'a', YellowOnBlue}}));
    EXPECT_EQ(first.cells[2 * machine::ScreenColumns + 5], (CellChange{3, 6, {'b', YellowOnBlue}}));
    EXPECT_EQ(first.cells.back(), (CellChange{25, 80, {' ', machine::DefaultAttribute}}));
    EXPECT_FALSE(first.cursor.shown);

    const Drawn& second = page.frames[1];
    EXPECT_EQ(second.cells, (std::vector<CellChange>{{3, 6, {'Z', YellowOnBlue}}}));
    EXPECT_EQ(second.cursor, (Cursor{3, 7, true, Yellow}));
}

} // namespace
