#include "console/cp437.h"
#include "console/frame_writer.h"
#include "console/text_screen.h"
#include "e2e/support/virtual_terminal.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using console::CellAttribute;
using console::Frame;
using console::FrameWriter;
using console::ScreenColumns;
using console::ScreenRows;
using e2e::VirtualTerminal;

console::Cell& at(Frame& frame, int row, int column) {
    return frame.cells[static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1))];
}

// The terminal must show exactly the frame: glyphs, colours, blink, cursor.
testing::AssertionResult shows(const VirtualTerminal& terminal, const Frame& frame) {
    int mismatches = 0;
    auto result = testing::AssertionFailure();
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const console::Cell& want = at(const_cast<Frame&>(frame), row, column);
            const e2e::ScreenCell got = terminal.cell(row, column);
            const bool same = got.glyph == console::cp437_to_unicode(want.glyph) &&
                              got.foreground == (want.attribute & 0x0F) &&
                              got.background == ((want.attribute >> 4) & 7) &&
                              got.blink == ((want.attribute & 0x80) != 0) && !got.bold &&
                              !got.reverse;
            if (!same && ++mismatches <= 5)
                result << "cell " << row << "," << column << ": want byte " << int(want.glyph)
                       << " attr " << int(want.attribute) << ", got U+" << std::hex
                       << unsigned(got.glyph) << std::dec << " fg " << got.foreground << " bg "
                       << got.background << " blink " << got.blink << "; ";
        }
    }
    if (terminal.cursor_visible() != frame.cursor_shown) {
        ++mismatches;
        result << "cursor visible " << terminal.cursor_visible() << "; ";
    }
    if (frame.cursor_shown && (terminal.cursor_row() != frame.cursor_row ||
                               terminal.cursor_column() != frame.cursor_column)) {
        ++mismatches;
        result << "cursor at " << terminal.cursor_row() << "," << terminal.cursor_column()
               << " want " << frame.cursor_row << "," << frame.cursor_column;
    }
    return mismatches == 0 ? testing::AssertionSuccess() : result;
}

// Counts the control sequences "ESC [ digits-and-semicolons final" in the bytes.
int count_matches(const std::string& bytes, char final) {
    int count = 0;
    for (auto start = bytes.find("\x1b["); start != std::string::npos;
         start = bytes.find("\x1b[", start + 1)) {
        const auto end = bytes.find_first_not_of("0123456789;", start + 2);
        if (end != std::string::npos && bytes[end] == final) ++count;
    }
    return count;
}

constexpr char CursorMove = 'H';
constexpr char Rendition = 'm';

class FrameWriterTest : public testing::Test {
  protected:
    FrameWriterTest() { terminal.feed(console::take_over_sequence()); }

    const std::string& render(const Frame& frame) {
        out.clear();
        writer.write_frame(frame, out);
        terminal.feed(out);
        return out;
    }

    void resize(int rows, int columns) {
        terminal.resize(rows, columns);
        writer.set_terminal_size(rows, columns);
    }

    // Every byte and every attribute somewhere on the screen.
    static Frame busy_frame() {
        Frame frame;
        for (std::size_t i = 0; i < frame.cells.size(); ++i)
            frame.cells[i] = {static_cast<std::uint8_t>(i % 256),
                              static_cast<CellAttribute>((i * 7) % 256)};
        return frame;
    }

    FrameWriter writer;
    VirtualTerminal terminal;
    std::string out;
};

TEST_F(FrameWriterTest, EveryByteShowsAsItsGlyph) {
    Frame frame = busy_frame();
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));

    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {{0x00, U' '}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x7F, U'\u2302'},
                          {0x85, U'à'}, {0x8A, U'è'},      {0x8D, U'ì'},      {0x95, U'ò'},
                          {0x97, U'ù'}, {0xBA, U'\u2551'}, {0xDB, U'\u2588'}, {0xFF, U'\u00A0'}};
    for (const Case& c : cases)
        EXPECT_EQ(terminal.cell(1 + c.byte / ScreenColumns, 1 + c.byte % ScreenColumns).glyph,
                  c.glyph)
            << int(c.byte);
}

TEST_F(FrameWriterTest, EveryColourPairAndBlinkShows) {
    Frame frame;
    for (int attribute = 0; attribute < 256; ++attribute)
        frame.cells[static_cast<std::size_t>(attribute) * 7] = {
            'A', static_cast<CellAttribute>(attribute)};
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
    EXPECT_EQ(terminal.cell(1, 1).foreground, 0);
    const auto yellow_on_blue = terminal.cell(1 + (0x1E * 7) / 80, 1 + (0x1E * 7) % 80);
    EXPECT_EQ(yellow_on_blue.foreground, 14);
    EXPECT_EQ(yellow_on_blue.background, 1);
}

TEST_F(FrameWriterTest, OutputCarriesNoControlByteButEscape) {
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    std::string all = render(frame);
    all += console::take_over_sequence() + console::hand_back_sequence();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto byte = static_cast<unsigned char>(all[i]);
        ASSERT_TRUE(byte >= 0x20 || byte == 0x1B) << "byte " << int(byte) << " at " << i;
        ASSERT_NE(byte, 0x7F) << i;
        // C1 controls in UTF-8 are C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < all.size()) {
            ASSERT_GE(static_cast<unsigned char>(all[i + 1]), 0xA0) << i;
        }
    }
}

TEST_F(FrameWriterTest, CursorFollowsFrameAndHidesWhenOff) {
    struct Case {
        int row, column;
        bool shown;
    };
    const Case cases[] = {
        {1, 1, true}, {24, 80, true}, {25, 80, true}, {9, 3, false}, {13, 40, true}};
    Frame frame = busy_frame();
    for (const Case& c : cases) {
        frame.cursor_row = c.row;
        frame.cursor_column = c.column;
        frame.cursor_shown = c.shown;
        render(frame);
        EXPECT_TRUE(shows(terminal, frame)) << c.row << "," << c.column;
    }
}

TEST_F(FrameWriterTest, SendsOnlyTheDifference) {
    Frame frame = busy_frame();
    const std::size_t full = render(frame).size();

    EXPECT_TRUE(render(frame).empty()) << "an unchanged frame sends nothing";

    at(frame, 3, 4) = {'x', 0x1E};
    at(frame, 20, 70) = {'y', 0x8E};
    const std::string& diff = render(frame);
    EXPECT_LT(diff.size() * 50, full);
    // One move to each change, and one to put the cursor back where it stands.
    EXPECT_EQ(count_matches(diff, CursorMove), 3);
    EXPECT_TRUE(shows(terminal, frame));

    // A run of neighbours in one new colour: one move, one change of pen
    // (and the move back to the cursor).
    for (int column = 10; column <= 30; ++column)
        at(frame, 5, column) = {'#', 0x75};
    const std::string& run = render(frame);
    EXPECT_EQ(count_matches(run, CursorMove), 2);
    EXPECT_EQ(count_matches(run, Rendition), 1);
    EXPECT_TRUE(shows(terminal, frame));
}

TEST_F(FrameWriterTest, LastColumnNeitherWrapsNorScrolls) {
    Frame frame = busy_frame();
    render(frame);
    // Neighbours across the right margin, and the bottom right cell itself.
    for (int row = 1; row <= ScreenRows; ++row) {
        at(frame, row, 80) = {'R', 0x4F};
        if (row < ScreenRows) at(frame, row + 1, 1) = {'L', 0x2F};
    }
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
    at(frame, 25, 80) = {0xDB, 0x0C};
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
}

TEST_F(FrameWriterTest, RandomSequencesKeepTheTerminalExact) {
    std::mt19937 random(20240214);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Frame frame;
    for (int step = 0; step < 300; ++step) {
        const int changes = pick(0, 4) == 0 ? pick(0, 2000) : pick(0, 40);
        for (int i = 0; i < changes; ++i) {
            // Clustered rows and columns give runs, margins and repeats.
            const int row = pick(0, 3) == 0 ? pick(24, 25) : pick(1, 25);
            const int column = pick(0, 3) == 0 ? pick(78, 80) : pick(1, 80);
            const auto attribute =
                static_cast<CellAttribute>(pick(0, 2) == 0 ? 0x1E : pick(0, 255));
            at(frame, row, column) = {static_cast<std::uint8_t>(pick(0, 255)), attribute};
        }
        if (pick(0, 3) == 0) {
            frame.cursor_row = pick(1, 25);
            frame.cursor_column = pick(1, 80);
            frame.cursor_shown = pick(0, 1) == 1;
        }
        if (pick(0, 30) == 0) writer.invalidate();
        render(frame);
        ASSERT_TRUE(shows(terminal, frame)) << "step " << step;
    }
}

TEST_F(FrameWriterTest, InvalidateRepaintsOverUnknownContents) {
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    frame.cursor_row = 9;
    frame.cursor_column = 3;
    render(frame);
    terminal.feed("\x1b[0m\x1b[2J\x1b[7;1mjunk\x1b[?25l\x1b[5;5H");
    writer.invalidate();
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
}

TEST_F(FrameWriterTest, SmallWindowShowsNoticeUntilTheGridFits) {
    const std::string notice = "Finestra troppo piccola: servono almeno 80 x 25 caratteri";
    struct Size {
        int rows, columns;
        bool whole; // room for every word
    };
    const Size sizes[] = {{24, 80, true}, {25, 79, true}, {10, 20, true}, {3, 9, false}};
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    render(frame);
    for (const Size& size : sizes) {
        resize(size.rows, size.columns);
        render(frame);
        EXPECT_FALSE(terminal.cursor_visible());
        std::string shown;
        for (int row = 1; row <= size.rows; ++row) {
            std::string text = terminal.row_text(row);
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_NE(notice.find(text), std::string::npos) << text;
            if (!text.empty()) shown += (shown.empty() ? "" : " ") + text;
        }
        if (size.whole) {
            EXPECT_EQ(shown, notice);
        }
        EXPECT_EQ(shown.substr(0, 8), "Finestra");
        EXPECT_TRUE(render(frame).empty()) << "the notice is drawn once";
    }
    resize(25, 80);
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
}

TEST_F(FrameWriterTest, LargerWindowShowsGridTopLeftOverACleanRest) {
    resize(30, 100);
    terminal.feed("\x1b[28;90Hjunk\x1b[3;85Hjunk");
    Frame frame = busy_frame();
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
    for (int row = 1; row <= 30; ++row)
        for (int column = row > ScreenRows ? 1 : ScreenColumns + 1; column <= 100; ++column)
            ASSERT_EQ(terminal.cell(row, column).glyph, U' ') << row << "," << column;
}

TEST_F(FrameWriterTest, TakeOverAndHandBack) {
    EXPECT_TRUE(terminal.alternate_screen());
    EXPECT_FALSE(terminal.cursor_visible());
    const std::string take_over = console::take_over_sequence();
    EXPECT_NE(take_over.find(console::sequence::AutowrapOff), std::string::npos);
    // No input mode changes: keys must arrive as the terminal sends them by default.
    for (const char* mode : {"\x1b[?1h", "\x1b=", "\x1b[?1000h", "\x1b[?2004h"})
        EXPECT_EQ(take_over.find(mode), std::string::npos) << mode + 1;
    terminal.feed(console::hand_back_sequence());
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_TRUE(terminal.cursor_visible());
}

TEST(FrameOf, CursorOfTheScreen) {
    console::TextScreen screen;
    screen.move_cursor(3, 7);
    screen.set_cursor_shown(true);
    Frame frame = console::frame_of(screen);
    EXPECT_EQ(frame.cells, screen.cells());
    EXPECT_EQ(frame.cursor_row, 3);
    EXPECT_EQ(frame.cursor_column, 7);
    EXPECT_TRUE(frame.cursor_shown);

    // A deferred wrap marks the cell that took the last byte.
    screen.move_cursor(24, 1);
    screen.put_text(std::string(80, 'x'));
    ASSERT_TRUE(screen.wrap_pending());
    frame = console::frame_of(screen);
    EXPECT_EQ(frame.cursor_row, 24);
    EXPECT_EQ(frame.cursor_column, 80);
}

} // namespace
