#include "common/print_capabilities.h"
#include "e2e/support/virtual_terminal.h"
#include "host/posix/terminfo.h"
#include "machine/cp437.h"
#include "machine/text_screen.h"
#include "render/control_sequence.h"
#include "render/frame_writer.h"
#include "render/look.h"
#include "render/terminal_handover.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using e2e::ScreenCell;
using e2e::VirtualTerminal;
using machine::CellAttribute;
using machine::ScreenColumns;
using machine::ScreenRows;
using render::ColourMode;
using render::Frame;
using render::FrameWriter;
using render::TerminalCapabilities;

machine::Cell& at(Frame& frame, int row, int column) {
    return frame.cells[static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1))];
}

const machine::Cell& at(const Frame& frame, int row, int column) {
    return frame.cells[static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1))];
}

// The PC palette as the user must see it with 24-bit colour.
constexpr std::array<int, 16> PcRgb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// These three bytes draw nothing in code page 437, so cell_shows() treats them as one and the same
// glyph, a space.
bool is_blank(std::uint8_t glyph) {
    return glyph == 0 || glyph == ' ' || glyph == 0xFF;
}

// A colour as the terminal must hold it: one of the sixteen, an entry of the
// fixed 256-colour palette, a 24-bit value, or the terminal's default.
bool colour_is(int palette, int index, int rgb, int want, ColourMode mode) {
    // A value of -1 means that no such colour is set, so a 24-bit colour cannot pass for a palette
    // entry, nor the terminal's default for black.
    switch (mode) {
    // The palette number alone is not enough: the index must also lie below 16, so an entry from
    // the upper part of the 256-colour palette is refused.
    case ColourMode::Ansi16: return palette == want && index < 16 && rgb == -1;
    case ColourMode::Palette256:
        return index == e2e::PcColourIn256[static_cast<std::size_t>(want)] && rgb == -1;
    case ColourMode::TrueColour: return rgb == PcRgb[static_cast<std::size_t>(want)];
    case ColourMode::None:
    case ColourMode::Monochrome: return palette == -1 && rgb == -1;
    }
    // Reached only with a mode outside the enumeration; every case above returns.
    return false;
}

// What one cell must look like: blanks show no foreground and no blink; a
// full block is a blank on its colour where the terminal shows that colour
// as a background.
testing::AssertionResult cell_shows(const e2e::ScreenCell& got, const machine::Cell& want,
                                    const TerminalCapabilities& caps) {
    int foreground = want.attribute & 0x0F;
    int background = (want.attribute >> 4) & 7;
    const bool blink = (want.attribute & 0x80) != 0;
    bool blank = is_blank(want.glyph);
    const bool monochrome = caps.colours == ColourMode::Monochrome;
    const bool coloured = caps.colours != ColourMode::None && !monochrome;
    const bool block_as_background =
        want.glyph == 0xDB && !blink && coloured &&
        (caps.colours == ColourMode::TrueColour || caps.colours == ColourMode::Palette256 ||
         foreground < 8 || caps.has_bright_backgrounds);
    if (block_as_background) {
        blank = true;
        background = foreground;
    }
    // A monochrome terminal shows bright text bold and any field but a black one reversed.
    const bool bold = monochrome && caps.has_bold && foreground >= 8;
    const bool reverse = monochrome && caps.has_reverse && background != 0;
    const char32_t glyph = blank ? U' ' : machine::cp437_to_unicode(want.glyph);
    bool same = got.glyph == glyph && got.reverse == reverse &&
                colour_is(got.background, got.background_index, got.background_rgb, background,
                          caps.colours);
    if (!blank)
        same = same && got.blink == (blink && (!monochrome || caps.has_blink)) &&
               got.bold == bold &&
               colour_is(got.foreground, got.foreground_index, got.foreground_rgb, foreground,
                         caps.colours);
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "want byte " << int(want.glyph) << " attr " << int(want.attribute) << ", got U+"
           << std::hex << unsigned(got.glyph) << " fg " << got.foreground << "/"
           << got.foreground_rgb << " bg " << got.background << "/" << got.background_rgb
           << std::dec << " blink " << got.blink;
}

// Where the cursor takes no colour of ours the writer draws it: the cell
// under it reversed in the cursor's colour (a blank a block of it), as a
// full block glyph where the terminal cannot show that colour as a background.
bool draws_cursor(const TerminalCapabilities& caps) {
    return render::shows_colours(caps.colours) && !render::sets_cursor_colour(caps);
}

testing::AssertionResult drawn_cursor_shows(const e2e::ScreenCell& got, const machine::Cell& under,
                                            int colour, const TerminalCapabilities& caps) {
    const int foreground = under.attribute & 0x0F;
    const bool blank =
        is_blank(under.glyph) || (under.glyph == 0xDB && (under.attribute & 0x80) == 0 &&
                                  render::shows_as_background(foreground, caps));
    bool same = false;
    if (!render::shows_as_background(colour, caps))
        same = got.glyph == U'\u2588' && colour_is(got.foreground, got.foreground_index,
                                                   got.foreground_rgb, colour, caps.colours);
    else
        same = got.glyph == (blank ? U' ' : machine::cp437_to_unicode(under.glyph)) &&
               colour_is(got.background, got.background_index, got.background_rgb, colour,
                         caps.colours) &&
               (blank || colour_is(got.foreground, got.foreground_index, got.foreground_rgb,
                                   (under.attribute >> 4) & 7, caps.colours));
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "no cursor drawn in colour " << colour << ": got U+" << std::hex
           << unsigned(got.glyph) << " fg " << got.foreground << " bg " << got.background;
}

// The terminal must show exactly the frame, centred as the window implies:
// glyphs, colours, blink, cursor.
testing::AssertionResult shows(const VirtualTerminal& terminal, const Frame& frame,
                               const TerminalCapabilities& caps = {}) {
    const int top = std::max(0, (terminal.rows() - ScreenRows) / 2);
    const int left = std::max(0, (terminal.columns() - ScreenColumns) / 2);
    const int rows = std::min(ScreenRows, terminal.rows());
    int mismatches = 0;
    auto result = testing::AssertionFailure();
    const bool cursor_shown = frame.cursor_shown && frame.cursor_row <= rows;
    const bool drawn = cursor_shown && draws_cursor(caps);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const e2e::ScreenCell got = terminal.cell(top + row, left + column);
            const bool under_cursor =
                drawn && row == frame.cursor_row && column == frame.cursor_column;
            const auto same = under_cursor ? drawn_cursor_shows(got, at(frame, row, column),
                                                                frame.cursor_colour, caps)
                                           : cell_shows(got, at(frame, row, column), caps);
            if (!same && ++mismatches <= 5)
                result << "cell " << row << "," << column << ": " << same.message() << "; ";
        }
    }
    if (terminal.cursor_visible() != (cursor_shown && !drawn)) {
        ++mismatches;
        result << "cursor visible " << terminal.cursor_visible() << "; ";
    }
    if (cursor_shown && (terminal.cursor_row() != top + frame.cursor_row ||
                         terminal.cursor_column() != left + frame.cursor_column)) {
        ++mismatches;
        result << "cursor at " << terminal.cursor_row() << "," << terminal.cursor_column()
               << " want " << frame.cursor_row << "," << frame.cursor_column;
    }
    return mismatches == 0 ? testing::AssertionSuccess() : result;
}

// Every cell outside the grid is a blank on the border colour, black.
testing::AssertionResult border_is_black(const VirtualTerminal& terminal,
                                         const TerminalCapabilities& caps) {
    const int top = std::max(0, (terminal.rows() - ScreenRows) / 2);
    const int left = std::max(0, (terminal.columns() - ScreenColumns) / 2);
    for (int row = 1; row <= terminal.rows(); ++row) {
        for (int column = 1; column <= terminal.columns(); ++column) {
            if (row > top && row <= top + ScreenRows && column > left &&
                column <= left + ScreenColumns)
                continue;
            // A space with attribute 0 stands for a border cell. In the colour modes its
            // background must be a real black, and without colours the terminal's default with no
            // reverse.
            const auto cell = cell_shows(terminal.cell(row, column), {' ', 0x00}, caps);
            if (!cell)
                return testing::AssertionFailure()
                       << "border " << row << "," << column << ": " << cell.message();
        }
    }
    return testing::AssertionSuccess();
}

// The control sequences "ESC [ parameters final" in the bytes, by final.
int count_sequences(const std::string& bytes, char final) {
    // The final is the first byte after the opening that is neither a digit, a semicolon nor a
    // question mark. A sequence cut off at the end of the string has none and is not counted.
    int count = 0;
    for (auto start = bytes.find("\x1b["); start != std::string::npos;
         start = bytes.find("\x1b[", start + 1)) {
        const auto end = bytes.find_first_not_of("0123456789;?", start + 2);
        if (end != std::string::npos && bytes[end] == final) ++count;
    }
    return count;
}

// libvterm erases in the current background (bce). For a terminal without
// bce, every erase is fed to it with the default background set, and the
// pen's background put back after.
class WithoutBackgroundErase {
  public:
    // Walks the bytes once and copies all but erases unchanged. After ESC [44m, an ESC [K leaves
    // here as ESC [49m, ESC [K, ESC [44m. The background is remembered between calls, so one
    // object must see a terminal's output in order. An erase used by mistake for a coloured blank
    // then leaves the default colour, which the screen comparison can detect.
    std::string filter(const std::string& bytes) {
        std::string out;
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes.compare(i, 2, "\x1b[") != 0) {
                out += bytes[i++];
                continue;
            }
            const auto end = bytes.find_first_not_of("0123456789;?", i + 2);
            // An unfinished sequence passes through as it is and is not tracked.
            if (end == std::string::npos) {
                out += bytes.substr(i);
                break;
            }
            const std::string parameters = bytes.substr(i + 2, end - i - 2);
            const char final = bytes[end];
            const std::string whole = bytes.substr(i, end + 1 - i);
            if (final == 'm') track(parameters);
            // With the default background already in the pen the erase needs no wrapping.
            if ((final == 'J' || final == 'K' || final == 'X') && !background_.empty())
                out += "\x1b[49m" + whole + "\x1b[" + background_ + "m";
            else
                out += whole;
            i = end + 1;
        }
        return out;
    }

  private:
    void track(const std::string& parameters) {
        std::vector<std::string> list;
        std::size_t from = 0;
        for (;;) {
            const auto semicolon = parameters.find(';', from);
            // With no semicolon left the length is npos less the start, still larger than the rest
            // of the string, so substr() takes all that remains.
            list.push_back(parameters.substr(from, semicolon - from));
            if (semicolon == std::string::npos) break;
            from = semicolon + 1;
        }
        for (std::size_t k = 0; k < list.size(); ++k) {
            // An empty parameter counts as 0, so a bare ESC [m resets the background just as ESC
            // [0m does.
            const int value = list[k].empty() ? 0 : std::stoi(list[k]);
            if (value == 0 || value == 49) {
                background_.clear();
            } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
                // Kept as text, such as "44" or "104", ready to go back between ESC [ and m.
                background_ = list[k];
            } else if (value == 48 && k + 4 < list.size()) {
                // The 24-bit form takes five parameters. They are consumed together, so that a
                // component such as 44 is not read as a background of its own.
                background_ = "48;2;" + list[k + 2] + ";" + list[k + 3] + ";" + list[k + 4];
                k += 4;
            } else if (value == 38 && k + 4 < list.size()) {
                // Foreground components must be skipped as well: in 38;2;170;85;0 the last 0 would
                // otherwise look like a reset and lose the background.
                k += 4;
            }
        }
    }
    std::string background_; // empty: the default
};

class FrameWriterTest : public testing::Test {
  protected:
    FrameWriterTest() { terminal.feed(render::take_over_sequence()); }

    // Both copies must change together: the writer uses its own to choose sequences, while
    // render() and the checks use the fixture's.
    void use(const TerminalCapabilities& capabilities) {
        caps = capabilities;
        writer.set_capabilities(caps);
    }

    // Returns a reference to the fixture's string, which the next call overwrites, so a test that
    // needs an earlier result must copy it or take its size first. The terminal may receive
    // filtered bytes, but the string holds what the writer really sent.
    const std::string& render(const Frame& frame) {
        out.clear();
        writer.write_frame(frame, out);
        terminal.feed(caps.erase_uses_background ? out : no_bce.filter(out));
        return out;
    }

    // If only one side learned the new size, the writer would centre the grid for another window
    // and every cell could seem misplaced.
    void resize(int rows, int columns) {
        terminal.resize(rows, columns);
        writer.set_terminal_size(rows, columns);
    }

    // Frames of random changes, resizes and resumes, each checked on the
    // terminal; every frame's bytes are added to `sent` when given.
    void render_random_frames(int steps, std::string* sent = nullptr);

    // Every byte and every attribute somewhere on the screen.
    static Frame busy_frame() {
        // The 2000 cells run through all 256 bytes. Since 7 and 256 share no factor, the
        // attributes run through all 256 values too, and a given byte always meets the same
        // attribute: 0xDB is 219, and 219 * 7 modulo 256 is 0xFD.
        Frame frame;
        for (std::size_t i = 0; i < frame.cells.size(); ++i)
            frame.cells[i] = {static_cast<std::uint8_t>(i % 256),
                              static_cast<CellAttribute>((i * 7) % 256)};
        return frame;
    }

    TerminalCapabilities caps;
    FrameWriter writer;
    VirtualTerminal terminal;
    WithoutBackgroundErase no_bce;
    // The bytes of the latest render, before any filtering.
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
    // 0xDB has the blink bit here, so it stays a block glyph.
    const Case cases[] = {{0x00, U' '}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x7F, U'\u2302'},
                          {0x85, U'à'}, {0x8A, U'è'},      {0x8D, U'ì'},      {0x95, U'ò'},
                          {0x97, U'ù'}, {0xBA, U'\u2551'}, {0xDB, U'\u2588'}, {0xFF, U' '}};
    // The first 256 cells hold their own index, so 0x85, which is 133, stands in row 2, column 54.
    // The glyphs are written out here because cell_shows() takes its expectation from
    // cp437_to_unicode() and could not notice a wrong table.
    for (const Case& c : cases)
        EXPECT_EQ(terminal.cell(1 + c.byte / ScreenColumns, 1 + c.byte % ScreenColumns).glyph,
                  c.glyph)
            << int(c.byte);
}

TEST_F(FrameWriterTest, EveryColourPairAndBlinkShowsInEachColourMode) {
    // Steps of seven cells put the 256 attributes in cells 0 to 1785, with untouched cells between
    // them, so the pen has to change again and again.
    Frame frame;
    for (int attribute = 0; attribute < 256; ++attribute)
        frame.cells[static_cast<std::size_t>(attribute) * 7] = {
            'A', static_cast<CellAttribute>(attribute)};
    // The frame stays the same from mode to mode, so the change of capabilities alone has to bring
    // the repaint.
    for (const ColourMode mode :
         {ColourMode::Ansi16, ColourMode::Palette256, ColourMode::TrueColour, ColourMode::None}) {
        TerminalCapabilities next;
        next.colours = mode;
        use(next);
        render(frame);
        EXPECT_TRUE(shows(terminal, frame, caps)) << int(mode);
    }
    use({});
    render(frame);
    // Attribute 0x1E is 30, its cell 210, and so row 3, column 51. The literal colours 14 and 1
    // check the split of the attribute independently of cell_shows().
    const auto yellow_on_blue = terminal.cell(1 + (0x1E * 7) / 80, 1 + (0x1E * 7) % 80);
    EXPECT_EQ(yellow_on_blue.foreground, 14);
    EXPECT_EQ(yellow_on_blue.background, 1);
}

// With 24-bit colour the PC palette's own values; with 256 colours the
// entries of the fixed cube and grey ramp nearest them.
TEST_F(FrameWriterTest, PcColoursByValueOrByNearestFixedEntry) {
    struct Case {
        ColourMode mode;
        const std::array<int, 16>& expected;
        // Pointers to members let one loop read the 24-bit fields for one mode and the palette
        // index fields for the other.
        int ScreenCell::*foreground;
        int ScreenCell::*background;
        std::vector<std::string> parameters; // brown; blue #0000AF; grey from the ramp
    };
    const Case cases[] = {
        {ColourMode::TrueColour,
         PcRgb,
         &ScreenCell::foreground_rgb,
         &ScreenCell::background_rgb,
         {"38;2;170;85;0"}},
        {ColourMode::Palette256,
         e2e::PcColourIn256,
         &ScreenCell::foreground_index,
         &ScreenCell::background_index,
         {"38;5;130", "38;5;19", "38;5;248"}},
    };
    Frame frame;
    // Row 1 shows the sixteen foregrounds on black. Row 2 shows the eight backgrounds twice,
    // because bit 7 of an attribute means blink and not brightness: colour 9 there gives
    // background 1.
    for (int colour = 0; colour < 16; ++colour) {
        at(frame, 1, 1 + colour) = {'x', static_cast<CellAttribute>(colour)};
        at(frame, 2, 1 + colour) = {'x', static_cast<CellAttribute>((colour & 7) << 4)};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TerminalCapabilities next;
        next.colours = c.mode;
        use(next);
        const std::string& bytes = render(frame);
        for (int colour = 0; colour < 16; ++colour) {
            EXPECT_EQ(terminal.cell(1, 1 + colour).*c.foreground, c.expected[colour]) << colour;
            EXPECT_EQ(terminal.cell(2, 1 + colour).*c.background, c.expected[colour & 7]) << colour;
        }
        // The sent text is checked as well, so the colours must have travelled in the form that
        // belongs to the mode.
        for (const std::string& parameter : c.parameters)
            EXPECT_NE(bytes.find(parameter), std::string::npos) << parameter;
    }
}

// Sent when the colour of the text at the cursor changes, and again once
// the terminal's contents are unknown; never while the cursor is hidden.
TEST_F(FrameWriterTest, CursorTakesTheTypedTextsColourOncePerChange) {
    TerminalCapabilities next;
    next.has_cursor_colour = true;
    next.colours = ColourMode::Palette256;
    use(next);
    constexpr std::string_view Set = render::sequence::SetCursorColour;
    Frame frame;
    frame.cursor_colour = 14;
    render(frame);
    EXPECT_EQ(terminal.cursor_colour(), "") << "hidden";
    EXPECT_FALSE(writer.take_cursor_colour_sent());
    frame.cursor_shown = true;
    render(frame);
    EXPECT_EQ(terminal.cursor_colour(), "#ffff55");
    EXPECT_TRUE(writer.take_cursor_colour_sent());
    frame.cursor_column = 5;
    EXPECT_EQ(render(frame).find(Set), std::string::npos) << "the same colour";
    EXPECT_FALSE(writer.take_cursor_colour_sent());
    frame.cursor_colour = 6;
    render(frame);
    EXPECT_EQ(terminal.cursor_colour(), "#aa5500");
    writer.invalidate();
    EXPECT_NE(render(frame).find(Set), std::string::npos) << "after a resume";
}

// The cursor shows in the typed text's colour on the field's black. Where
// it takes that colour the terminal draws it, on some by reversing the cell,
// which shows the cell's foreground: the blank under it carries the colour.
// Where it takes none the writer draws it and hides the terminal's. Without
// colours the terminal's own shows on its own background.
TEST_F(FrameWriterTest, TheCursorShowsInTheTypedTextsColourOnTheFieldsBlack) {
    const struct {
        const char* name;
        TerminalCapabilities caps;
        bool terminal_cursor;
    } cases[] = {
        {"cursor colour set", {.has_cursor_colour = true, .colours = ColourMode::Palette256}, true},
        {"sixteen colours", {}, false},
        {"sixteen with bright backgrounds", {.has_bright_backgrounds = true}, false},
        {"256 colours, none for the cursor", {.colours = ColourMode::Palette256}, false},
        {"no colours", {.colours = ColourMode::None}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.caps);
        Frame frame;
        for (auto& cell : frame.cells)
            cell = {' ', 0x07};
        frame.cursor_shown = true;
        frame.cursor_row = 9;
        frame.cursor_colour = 14;
        for (const int column : {3, 4, 80, 1}) {
            frame.cursor_column = column;
            render(frame);
            EXPECT_TRUE(shows(terminal, frame, caps)) << column;
            EXPECT_EQ(terminal.cursor_visible(), c.terminal_cursor) << column;
            if (c.terminal_cursor && render::shows_colours(caps.colours)) {
                EXPECT_EQ(terminal.cell(9, column).foreground, 14) << column;
            }
        }
        // Text under the cursor, and left behind by it.
        at(frame, 9, 1) = {'A', 0x02};
        render(frame);
        EXPECT_TRUE(shows(terminal, frame, caps));
        frame.cursor_column = 2;
        render(frame);
        EXPECT_TRUE(shows(terminal, frame, caps));
    }
}

TEST_F(FrameWriterTest, WithoutColourSendsNoColourAtAll) {
    TerminalCapabilities next;
    next.colours = ColourMode::None;
    use(next);
    Frame frame = busy_frame();
    const std::string& bytes = render(frame);
    EXPECT_TRUE(shows(terminal, frame, caps));
    // The match is on raw text and not only on 'm' sequences, so a cursor move such as ESC [3;1H
    // in this output would fail the test too. The patterns cover normal and bright colours, both
    // as first and as later parameters.
    for (const char* colour : {"[3", "[4", "[9", "[10", ";3", ";4", ";9", ";10"})
        EXPECT_EQ(bytes.find(colour), std::string::npos) << colour;
}

TEST_F(FrameWriterTest, FullBlockIsABlankOnItsColourWhereTheTerminalCanShowIt) {
    struct Case {
        ColourMode mode;
        bool bright_backgrounds;
        CellAttribute attribute;
        bool as_background;
    };
    // The expected outcome is written out for each case because cell_shows() computes the same
    // rule itself. The cases cover a dark colour, a bright one with and without bright
    // backgrounds, blinking ones, and a terminal without colour.
    const Case cases[] = {
        {ColourMode::Ansi16, false, 0x75, true},      {ColourMode::Ansi16, false, 0x09, false},
        {ColourMode::Ansi16, true, 0x09, true},       {ColourMode::TrueColour, false, 0x0E, true},
        {ColourMode::Ansi16, false, 0x85, false},     {ColourMode::None, false, 0x75, false},
        {ColourMode::TrueColour, false, 0x8E, false},
    };
    for (const Case& c : cases) {
        TerminalCapabilities next;
        next.colours = c.mode;
        next.has_bright_backgrounds = c.bright_backgrounds;
        use(next);
        Frame frame;
        at(frame, 13, 12) = {0xDB, c.attribute};
        render(frame);
        EXPECT_TRUE(shows(terminal, frame, caps)) << int(c.attribute);
        // Compares two truth values, so it fails both when a block should have become a blank and
        // when it should not have.
        EXPECT_EQ(terminal.cell(13, 12).glyph == U' ', c.as_background) << int(c.attribute);
    }
}

TEST_F(FrameWriterTest, OutputCarriesNoControlByteButCursorControls) {
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    std::string all = render(frame);
    all += render::take_over_sequence() + render::hand_back_sequence();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto byte = static_cast<unsigned char>(all[i]);
        const bool cursor_control = byte == '\r' || byte == '\n' || byte == '\b';
        ASSERT_TRUE(byte >= 0x20 || byte == 0x1B || cursor_control) << int(byte) << " at " << i;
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
    // The corner cells, a move made while hidden, and a return to view at another place. As the
    // cells never change, only the cursor is at work after the first frame.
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

TEST_F(FrameWriterTest, SendsOnlyWhatChangedOnScreen) {
    Frame frame = busy_frame();
    const std::size_t full = render(frame).size();

    EXPECT_TRUE(render(frame).empty()) << "an unchanged frame sends nothing";

    at(frame, 3, 4) = {'x', 0x1E};
    at(frame, 20, 70) = {'y', 0x8E};
    const std::string& diff = render(frame);
    // Two changed cells must cost less than a fiftieth of the full repaint.
    EXPECT_LT(diff.size() * 50, full);
    EXPECT_TRUE(shows(terminal, frame));

    // A run of neighbours in one new colour: one change of pen.
    for (int column = 10; column <= 30; ++column)
        at(frame, 5, column) = {'#', 0x75};
    const std::string& run = render(frame);
    EXPECT_EQ(count_sequences(run, 'm'), 1);
    // The run has 21 cells of one byte each, which leaves 20 bytes for the cursor move and the new
    // pen.
    EXPECT_LE(run.size(), 21u + 20u);
    EXPECT_TRUE(shows(terminal, frame));

    // A blank looks the same in every foreground and blink.
    at(frame, 1, 1) = {' ', 0x00};
    render(frame);
    // The byte, the foreground and the blink bit all differ from the frame before, but both cells
    // are blanks on black, so nothing visible has changed.
    at(frame, 1, 1) = {0xFF, 0x8F};
    EXPECT_TRUE(render(frame).empty());
}

// The capabilities must shorten the bytes, not only keep the screen right.
TEST_F(FrameWriterTest, ErasingAndRepeatingTerminalsGetFewBytes) {
    TerminalCapabilities xterm;
    xterm.erase_uses_background = true;
    xterm.has_erase_characters = true;
    xterm.has_repeat = true;
    use(xterm);
    Frame frame = busy_frame();
    render(frame);

    // The whole screen cleared to blue: one clear.
    for (auto& cell : frame.cells)
        cell = {' ', 0x1E};
    // A pen change such as ESC [44m and a clear ESC [2J take 9 bytes together, so the limit leaves
    // no room to write blanks one by one.
    EXPECT_LE(render(frame).size(), 12u) << out;
    EXPECT_TRUE(shows(terminal, frame, caps));

    // A row of one glyph: written once and repeated.
    for (int column = 1; column <= ScreenColumns; ++column)
        at(frame, 5, column) = {'=', 0x1E};
    // Eighty equal glyphs would exceed the limit by themselves, so the row can pass only through a
    // repeat.
    EXPECT_LE(render(frame).size(), 20u) << out;

    // Most of a row blanked: erased, not written.
    for (int column = 11; column <= ScreenColumns; ++column)
        at(frame, 5, column) = {' ', 0x1E};
    // The ten glyphs at the start of the row stay, so the erase must begin at column 11 and the 70
    // blanks may not be sent as spaces.
    EXPECT_LE(render(frame).size(), 12u) << out;
    EXPECT_TRUE(shows(terminal, frame, caps));

    // A bar step: a full block over the old end mark, a new end mark.
    at(frame, 13, 30) = {0xBA, 0x75};
    // Draws the old end mark first, so that the next output holds only the step itself.
    render(frame);
    at(frame, 13, 30) = {0xDB, 0x75};
    at(frame, 13, 31) = {0xBA, 0x75};
    // Column 30 becomes a blank on colour 5 and column 31 a mark on colour 7, so two cells with
    // different backgrounds must fit into 16 bytes.
    EXPECT_LE(render(frame).size(), 16u) << out;
    EXPECT_TRUE(shows(terminal, frame, caps));
}

TEST_F(FrameWriterTest, LastColumnNeitherWrapsNorScrolls) {
    Frame frame = busy_frame();
    render(frame);
    // Neighbours across the right margin, and the bottom right cell itself.
    for (int row = 1; row <= ScreenRows; ++row) {
        // Column 80 and column 1 of the next row are adjacent in the cell array but not on the
        // screen. With autowrap off, a writer that simply went on past the margin would put the
        // next glyph in the wrong place.
        at(frame, row, 80) = {'R', 0x4F};
        if (row < ScreenRows) at(frame, row + 1, 1) = {'L', 0x2F};
    }
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
    // The bottom right cell is the one where a wrap would scroll the whole screen, which the
    // comparison would see as every row being shifted.
    at(frame, 25, 80) = {0xDB, 0x0C};
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
}

TEST_F(FrameWriterTest, InvalidateRepaintsOverUnknownContents) {
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    frame.cursor_row = 9;
    frame.cursor_column = 3;
    render(frame);
    // Clears the screen, writes over it, hides the cursor and moves it, all without the writer's
    // knowledge.
    terminal.feed("\x1b[0m\x1b[2J\x1b[7;1mjunk\x1b[?25l\x1b[5;5H");
    // Without this the frame would equal the last one drawn, so the writer would send nothing and
    // the junk would stay.
    writer.invalidate();
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
}

TEST_F(FrameWriterTest, SmallWindowShowsNoticeUntilTheGridFits) {
    const std::string notice = "Finestra troppo piccola: servono almeno 80 x 23 caratteri";
    struct Size {
        int rows, columns;
        bool whole; // room for every word
    };
    // The first two sizes miss the required minimum by just one row or one column; the last cannot
    // hold the whole text.
    const Size sizes[] = {{22, 80, true}, {23, 79, true}, {10, 20, true}, {3, 9, false}};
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
            // On a row of blanks find_last_not_of() returns npos, and adding 1 gives 0, so the
            // whole text is erased. An empty text is then found in the notice at once and is not
            // joined to the rest.
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_NE(notice.find(text), std::string::npos) << text;
            // Joining the rows with single spaces rebuilds the sentence from wherever its lines
            // were broken, so the test does not depend on the layout.
            if (!text.empty()) shown += (shown.empty() ? "" : " ") + text;
        }
        if (size.whole) {
            EXPECT_EQ(shown, notice);
        }
        // The first word has eight letters and fits even into the window of nine columns.
        EXPECT_EQ(shown.substr(0, 8), "Finestra");
        EXPECT_TRUE(render(frame).empty()) << "the notice is drawn once";
    }
    // The frame has not changed since the grid was last drawn, yet all of it must come back
    // because the notice has replaced it.
    resize(25, 80);
    render(frame);
    EXPECT_TRUE(shows(terminal, frame));
}

// The screens leave rows 24 and 25 blank; a window without them shows the
// grid until a glyph lands where it cannot be seen.
TEST_F(FrameWriterTest, ShortWindowShowsTheGridWhileTheRowsBeyondItAreBlank) {
    for (const int rows : {24, 23}) {
        SCOPED_TRACE(rows);
        Frame frame = busy_frame();
        // The rows out of sight hold two different blank bytes on a blue background, so it is the
        // missing glyph that counts and not a zero byte or a black field.
        for (int row = rows + 1; row <= ScreenRows; ++row)
            for (int column = 1; column <= ScreenColumns; ++column)
                at(frame, row, column) = {static_cast<std::uint8_t>(column % 2 ? 0 : 0xFF), 0x1E};
        frame.cursor_shown = true;
        // The cursor stands in the last corner that is still visible, where it must remain shown.
        frame.cursor_row = rows;
        frame.cursor_column = 80;
        resize(rows, 80);
        render(frame);
        EXPECT_TRUE(shows(terminal, frame));

        // One glyph in a hidden row brings the notice and blanking it restores the grid. With 24
        // rows this tries row 25, with 23 rows both 24 and 25.
        for (int row = rows + 1; row <= ScreenRows; ++row) {
            at(frame, row, 40) = {'x', 0x1E};
            render(frame);
            EXPECT_EQ(terminal.row_text(1).substr(0, 8), "Finestra") << row;
            at(frame, row, 40) = {' ', 0x1E};
            render(frame);
            EXPECT_TRUE(shows(terminal, frame)) << row;
        }
    }
}

TEST_F(FrameWriterTest, TakeOverAndHandBack) {
    EXPECT_TRUE(terminal.alternate_screen());
    EXPECT_FALSE(terminal.cursor_visible());
    const std::string take_over = render::take_over_sequence();
    EXPECT_EQ(count_sequences(take_over, 'J'), 0) << "the first frame clears, once";
    // No key changes: keys must arrive as the terminal sends them by default.
    EXPECT_EQ(take_over.find("\x1b="), std::string::npos);
    EXPECT_EQ(terminal.private_mode(1), std::nullopt);
    for (const int mouse : {1000, 1002, 1003, 9})
        EXPECT_EQ(terminal.private_mode(mouse), false) << mouse;
    // Without autowrap while running, and pastes come marked, and only then.
    EXPECT_EQ(terminal.private_mode(7), false);
    EXPECT_EQ(terminal.private_mode(2004), true);
    render(busy_frame());
    EXPECT_EQ(count_sequences(out, 'J'), 1);
    terminal.feed(render::hand_back_sequence());
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_EQ(terminal.private_mode(7), true);
    EXPECT_EQ(terminal.private_mode(2004), false);
}

// A terminal that reads only the first parameter of a mode sequence, as
// this libvterm does, still ends every kind of mouse report.
TEST_F(FrameWriterTest, TakeOverEndsMouseReportsLeftOn) {
    for (const char* left_on : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003h"}) {
        VirtualTerminal other;
        other.feed(left_on);
        ASSERT_NE(other.mouse_reporting(), 0) << left_on + 1;
        other.feed(render::take_over_sequence());
        EXPECT_EQ(other.mouse_reporting(), 0) << left_on + 1;
    }
}

// The take-over hides the cursor; the first frame after it need not.
TEST_F(FrameWriterTest, FirstFrameAfterTheTakeOverLeavesTheCursorHidden) {
    use({.has_cursor_colour = true, .colours = ColourMode::Palette256}); // the terminal's cursor
    writer.assume_cursor_hidden();
    render(busy_frame());
    EXPECT_FALSE(terminal.cursor_visible());
    EXPECT_EQ(out.find(render::sequence::HideCursor), std::string::npos);
    Frame entry = busy_frame();
    entry.cursor_shown = true;
    entry.cursor_row = 9;
    entry.cursor_column = 3;
    render(entry);
    EXPECT_TRUE(terminal.cursor_visible());
}

// The hand-back undoes the take-over's modes, and beyond them only what the
// frames changed: synchronized update where the terminal said it knows it,
// the cursor's colour where a frame set it. Where the alternate screen
// brings the user's screen back nothing is cleared first.
TEST(HandBack, UndoesOnlyWhatWasChanged) {
    using render::sequence::ClearScreen;
    using render::sequence::EndSynchronizedUpdate;
    using render::sequence::ResetCursorColour;
    const TerminalCapabilities xterm{.has_cursor_colour = true, .colours = ColourMode::Palette256};
    struct Case {
        const char* name;
        TerminalCapabilities caps;
        render::ChangedWhileRunning changed;
        bool ends_update, gives_colour_back, clears;
    };
    const Case cases[] = {
        {"nothing changed", xterm, {}, false, false, false},
        {"synchronized update known", xterm, {.synchronized_update = true}, true, false, false},
        {"cursor colour set", xterm, {.cursor_colour = true}, false, true, false},
        {"no alternate screen", {.has_alternate_screen = false}, {}, false, false, true},
        {"alternate screen maybe ignored",
         {.may_ignore_alternate_screen = true},
         {},
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = render::hand_back_sequence(c.caps, c.changed);
        EXPECT_EQ(bytes.find(EndSynchronizedUpdate) != std::string::npos, c.ends_update);
        EXPECT_EQ(bytes.find(ResetCursorColour) != std::string::npos, c.gives_colour_back);
        EXPECT_EQ(bytes.find(ClearScreen) != std::string::npos, c.clears);
        EXPECT_EQ(bytes.find("\x1b[0m"), std::string::npos) << "the reset's 0 is its default";
        VirtualTerminal terminal;
        terminal.feed(render::take_over_sequence(c.caps) + "\x1b[?2026h\x1b]12;#00aa00\x07");
        terminal.feed(bytes);
        EXPECT_EQ(terminal.alternate_screen(), false);
        EXPECT_TRUE(terminal.cursor_visible());
        EXPECT_EQ(terminal.private_mode(7), true);
        EXPECT_EQ(terminal.private_mode(2004), false);
        if (c.gives_colour_back) {
            EXPECT_EQ(terminal.cursor_colour(), "");
        }
    }
    // The modes undone, the reset, the user's screen back: nothing more.
    EXPECT_LE(render::hand_back_sequence(xterm).size(), 30u);
    // Without a way back (no Cr) the colour the terminal reported is set again.
    const TerminalCapabilities rxvt{.colours = ColourMode::Palette256};
    const std::string bytes = render::hand_back_sequence(
        rxvt, {.cursor_colour = true, .reported_cursor_colour = "rgb:0000/0000/0000"});
    EXPECT_NE(bytes.find("\x1b]12;rgb:0000/0000/0000\x07"), std::string::npos);
    EXPECT_EQ(bytes.find(ResetCursorColour), std::string::npos);
}

TEST_F(FrameWriterTest, HandBackLeavesATerminalWithoutAlternateScreenClean) {
    VirtualTerminal plain;
    TerminalCapabilities next;
    next.has_alternate_screen = false;
    plain.feed(render::take_over_sequence(next));
    EXPECT_FALSE(plain.alternate_screen());
    writer.set_capabilities(next);
    std::string bytes;
    writer.write_frame(busy_frame(), bytes);
    plain.feed(bytes + render::hand_back_sequence(next));
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
            const auto cell = plain.cell(row, column);
            ASSERT_TRUE(cell.glyph == U' ' && cell.background == -1) << row << "," << column;
        }
    EXPECT_EQ(plain.cursor_row(), 1);
    EXPECT_EQ(plain.cursor_column(), 1);
    EXPECT_TRUE(plain.cursor_visible());
}

TEST_F(FrameWriterTest, SynchronizedUpdateOnlyWhereTheTerminalKnowsIt) {
    Frame frame = busy_frame();
    render(frame);
    EXPECT_EQ(out.find("2026"), std::string::npos);
    // Learning of the mode late (the terminal's answer) repaints nothing.
    TerminalCapabilities next;
    next.has_synchronized_update = true;
    use(next);
    EXPECT_TRUE(render(frame).empty());
    at(frame, 1, 1) = {'x', 0x1E};
    render(frame);
    EXPECT_EQ(out.substr(0, 8), render::sequence::BeginSynchronizedUpdate);
    EXPECT_EQ(out.substr(out.size() - 8), render::sequence::EndSynchronizedUpdate);
    EXPECT_LT(out.size(), 40u);
    EXPECT_TRUE(shows(terminal, frame));
    EXPECT_TRUE(render(frame).empty());
}

// Capability sets that change what the writer sends.
struct Setup {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    TerminalCapabilities caps;
};

void PrintTo(const Setup& setup, std::ostream* out) {
    *out << setup.name << " ";
    PrintTo(setup.caps, out);
}

// A VT100: no colours, no CHA, with some of bold, blink and reverse.
TerminalCapabilities monochrome(bool bold, bool blink, bool reverse) {
    TerminalCapabilities caps;
    caps.has_column_address = false;
    caps.colours = ColourMode::Monochrome;
    caps.has_bold = bold;
    caps.has_blink = blink;
    caps.has_reverse = reverse;
    return caps;
}

// Capabilities without a parameter here keep their default values.
TerminalCapabilities make(bool bce, bool ech, bool rep, ColourMode colours = ColourMode::Ansi16,
                          bool bright = false, bool column_address = true) {
    TerminalCapabilities caps;
    caps.erase_uses_background = bce;
    caps.has_erase_characters = ech;
    caps.has_repeat = rep;
    caps.colours = colours;
    caps.has_bright_backgrounds = bright;
    caps.has_column_address = column_address;
    return caps;
}

// Some sets pair capabilities that do not help each other. In ech_without_bce the terminal can
// erase characters but would lose their colour, so the writer may not erase there; in
// no_colour_ech_rep it may, since there is no colour to lose.
const Setup Setups[] = {
    {"plain", make(false, false, false)},
    {"bce", make(true, false, false)},
    {"bce_ech", make(true, true, false)},
    {"bce_ech_rep", make(true, true, true, ColourMode::Ansi16, true)},
    {"rep", make(false, false, true)},
    {"ech_without_bce", make(false, true, false)},
    {"true_colour", make(false, false, false, ColourMode::TrueColour)},
    {"true_colour_bce_ech_rep", make(true, true, true, ColourMode::TrueColour)},
    {"palette256_bce_ech_rep", make(true, true, true, ColourMode::Palette256)},
    {"no_colour", make(false, false, false, ColourMode::None)},
    {"no_colour_ech_rep", make(false, true, true, ColourMode::None)},
    {"no_column_address", make(true, true, true, ColourMode::Ansi16, false, false)},
    {"monochrome", monochrome(true, true, true)},
    {"monochrome_reverse_only", monochrome(false, false, true)},
    {"monochrome_bold_only", monochrome(true, false, false)},
};

class FrameWriterSetups : public FrameWriterTest, public testing::WithParamInterface<Setup> {};

INSTANTIATE_TEST_SUITE_P(Capabilities, FrameWriterSetups, testing::ValuesIn(Setups),
                         [](const auto& info) { return std::string(info.param.name); });

// A monochrome terminal gets no colour, and only the renditions it has.
void expect_only_renditions(const std::string& parameters, const TerminalCapabilities& caps) {
    std::size_t from = 0;
    while (from <= parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', from), parameters.size());
        const std::string p = parameters.substr(from, end - from);
        const bool allowed = p.empty() || p == "0" || (p == "1" && caps.has_bold) ||
                             (p == "22" && caps.has_bold && caps.ends_bold_alone) ||
                             (p == "5" && caps.has_blink) ||
                             (p == "25" && caps.has_blink && caps.ends_blink_alone) ||
                             (p == "7" && caps.has_reverse) ||
                             (p == "27" && caps.has_reverse && caps.ends_reverse_alone);
        EXPECT_TRUE(allowed) << "SGR " << parameters;
        from = end + 1;
    }
}

// What a terminal without the capability must never receive, and REP only
// straight after the glyph it repeats.
void expect_only_capable_sequences(const std::string& bytes, const TerminalCapabilities& caps) {
    // True only when the byte just before is part of a glyph; a carriage return, line feed,
    // backspace or any control sequence clears it. A repeat after a change of pen is therefore
    // refused.
    bool after_glyph = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes.compare(i, 2, "\x1b[") != 0) {
            after_glyph = static_cast<unsigned char>(bytes[i]) >= 0x20;
            ++i;
            continue;
        }
        const auto end = bytes.find_first_not_of("0123456789;?", i + 2);
        // On failure this leaves only this function, and the calling test goes on to its screen
        // checks.
        ASSERT_NE(end, std::string::npos);
        const std::string parameters = bytes.substr(i + 2, end - i - 2);
        const char final = bytes[end];
        // Clearing the whole screen is exempt, as even a terminal without background erase
        // receives it. Erasing part of the display or a line, or single characters, is held to the
        // rule below.
        const bool erase = final == 'K' || final == 'X' || (final == 'J' && parameters != "2");
        EXPECT_FALSE(final == 'b' && !(caps.has_repeat && after_glyph)) << "REP at " << i;
        EXPECT_FALSE(final == 'X' && !caps.has_erase_characters) << "ECH at " << i;
        EXPECT_FALSE(final == 'G' && !caps.has_column_address) << "CHA at " << i;
        // Without colours an erased cell has the default background, just what a blank should have
        // there, so erasing needs no background support.
        EXPECT_FALSE(erase && !caps.erase_uses_background && caps.colours != ColourMode::None &&
                     caps.colours != ColourMode::Monochrome)
            << "erase without bce at " << i;
        // Only a reset and blink on or off remain, the one rendition that this mode keeps.
        if (final == 'm' && caps.colours == ColourMode::None) {
            EXPECT_TRUE(parameters.empty() || parameters == "0" || parameters == "5" ||
                        parameters == "25" || parameters == "0;5")
                << parameters;
        }
        if (final == 'm' && caps.colours == ColourMode::Monochrome)
            expect_only_renditions(parameters, caps);
        after_glyph = false;
        i = end + 1;
    }
}

void FrameWriterTest::render_random_frames(int steps, std::string* sent) {
    std::mt19937 random(20240214);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    struct Size {
        int rows, columns;
    };
    const Size sizes[] = {{25, 80}, {24, 80}, {23, 80}, {40, 100}, {26, 81}, {30, 80}};
    Frame frame;
    for (int step = 0; step < steps; ++step) {
        const int changes = pick(0, 4) == 0 ? pick(0, 2000) : pick(0, 40);
        for (int i = 0; i < changes; ++i) {
            // Clustered rows and columns give runs, margins and repeats.
            const int row = pick(0, 3) == 0 ? pick(24, 25) : pick(1, 25);
            const int column = pick(0, 3) == 0 ? pick(78, 80) : pick(1, 80);
            const auto attribute =
                static_cast<CellAttribute>(pick(0, 2) == 0 ? 0x1E : pick(0, 255));
            const int kind = pick(0, 5);
            const std::uint8_t glyph = kind == 0   ? 0xDB
                                       : kind == 1 ? ' '
                                                   : static_cast<std::uint8_t>(pick(0, 255));
            const int length = pick(0, 3) == 0 ? pick(1, 80) : 1;
            for (int c = column; c <= std::min(ScreenColumns, column + length - 1); ++c)
                at(frame, row, c) = {glyph, attribute};
        }
        if (pick(0, 30) == 0) {
            // The whole screen cleared to one colour, as the program does.
            const auto attribute = static_cast<CellAttribute>(pick(0, 127));
            for (auto& cell : frame.cells)
                cell = {' ', attribute};
        }
        if (pick(0, 3) == 0) {
            frame.cursor_row = pick(1, 25);
            frame.cursor_column = pick(1, 80);
            frame.cursor_shown = pick(0, 1) == 1;
        }
        if (pick(0, 40) == 0) {
            const Size size = sizes[pick(0, 5)];
            resize(size.rows, size.columns);
        }
        if (pick(0, 30) == 0) {
            // A resume: the terminal may show anything.
            terminal.feed("\x1b[0;44m\x1b[2J\x1b[7;1mjunk\x1b[?25h\x1b[5;5H");
            writer.invalidate();
        }
        // The rows beyond a short window only ever hold blanks.
        for (int r = terminal.rows() + 1; r <= ScreenRows; ++r)
            for (int c = 1; c <= ScreenColumns; ++c)
                at(frame, r, c).glyph = ' ';
        render(frame);
        if (sent != nullptr) *sent += out;
        expect_only_capable_sequences(out, caps);
        ASSERT_TRUE(shows(terminal, frame, caps)) << "step " << step;
        ASSERT_TRUE(border_is_black(terminal, caps)) << "step " << step;
    }
}

TEST_P(FrameWriterSetups, RandomSequencesKeepTheTerminalExact) {
    use(GetParam().caps);
    render_random_frames(400);
}

// The parameters of every SGR in `bytes` that set no colour.
std::set<std::string> rendition_parameters(const std::string& bytes) {
    std::set<std::string> found;
    for (std::size_t i = bytes.find("\x1b["); i != std::string::npos;
         i = bytes.find("\x1b[", i + 1)) {
        const auto end = bytes.find_first_not_of("0123456789;", i + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        std::vector<std::string> list;
        for (std::size_t from = i + 2;;) {
            const auto next = std::min(bytes.find(';', from), end);
            list.push_back(bytes.substr(from, next - from));
            if (next == end) break;
            from = next + 1;
        }
        for (std::size_t k = 0; k < list.size(); ++k) {
            const int value = list[k].empty() ? 0 : std::stoi(list[k]);
            if (value == 38 || value == 48) {
                k += k + 1 < list.size() && list[k + 1] == "2" ? 4 : 2;
                continue;
            }
            const bool colour = (value >= 30 && value <= 49) || (value >= 90 && value <= 107);
            if (!colour) found.insert(list[k]);
        }
    }
    return found;
}

// A terminfo entry, and the renditions its strings write (sgr0, bold, blink,
// rev, smso and rmso, sgr): no other may ever reach that terminal.
struct EntryRenditions {
    const char* terminal;
    std::set<std::string> described;
};

void PrintTo(const EntryRenditions& entry, std::ostream* out) {
    *out << entry.terminal;
}

const EntryRenditions Entries[] = {
    // Its rmso is a whole reset, and nothing but sgr0 ends bold or blink.
    {"vt100", {"", "0", "1", "4", "5", "7"}},
    {"xterm-mono", {"", "0", "1", "4", "7"}},
    {"xterm-256color", {"", "0", "1", "2", "4", "5", "7", "8", "27"}},
    {"tmux-256color", {"", "0", "1", "2", "4", "5", "7", "8", "27"}},
    {"linux", {"", "0", "1", "2", "4", "5", "7", "10", "27"}},
    // Standout is italics here.
    {"screen", {"", "0", "1", "2", "3", "4", "5", "7", "23"}},
    {"xterm-direct", {"", "0", "1", "2", "4", "5", "7", "8", "27"}},
};

class TerminfoEntries : public FrameWriterTest,
                        public testing::WithParamInterface<EntryRenditions> {};

INSTANTIATE_TEST_SUITE_P(Renditions, TerminfoEntries, testing::ValuesIn(Entries),
                         test_support::NamedAfterTerminal{});

TEST_P(TerminfoEntries, SendsOnlyTheRenditionsTheEntryDescribes) {
    use(host::posix::terminal_capabilities(GetParam().terminal));
    std::string sent;
    render_random_frames(300, &sent);
    const std::set<std::string> used = rendition_parameters(sent);
    for (const std::string& parameter : used)
        EXPECT_TRUE(GetParam().described.contains(parameter)) << "SGR " << parameter;
    // The frames did set and end renditions.
    EXPECT_TRUE(used.contains(caps.colours == ColourMode::Monochrome ? "7" : "5"));
    EXPECT_TRUE(used.contains("") || used.contains("0"));
}

TEST_P(FrameWriterSetups, LargerWindowCentresTheGridOnBlack) {
    use(GetParam().caps);
    resize(40, 100);
    // The last sequence clears in the blue pen, so the whole window starts blue. A border cell
    // that the writer forgets therefore cannot pass for black.
    terminal.feed("\x1b[44m\x1b[28;90Hjunk\x1b[3;85Hjunk\x1b[2J");
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    frame.cursor_row = 2;
    frame.cursor_column = 3;
    render(frame);
    EXPECT_TRUE(shows(terminal, frame, caps));
    EXPECT_TRUE(border_is_black(terminal, caps));
    // The spare 15 rows and 20 columns give offsets of 7 and 10, stated here as numbers and not by
    // the formula that shows() uses.
    EXPECT_EQ(terminal.cursor_row(), 7 + 2);
    EXPECT_EQ(terminal.cursor_column(), 10 + 3);

    // Cleared to blue, as the result screen is: the border stays black.
    for (auto& cell : frame.cells)
        cell = {' ', 0x1E};
    // Clearing the screen or erasing to the end of a line in blue would be the short way, but it
    // would colour the border as well.
    render(frame);
    EXPECT_TRUE(shows(terminal, frame, caps));
    EXPECT_TRUE(border_is_black(terminal, caps));

    // The offsets become 3 and 5 with one column more on the right than on the left, so the grid
    // moves and its old place partly turns into border.
    resize(31, 91);
    render(frame);
    EXPECT_TRUE(shows(terminal, frame, caps));
    EXPECT_TRUE(border_is_black(terminal, caps));
}

// A window too big for one frame's share of border, on a terminal whose
// erase leaves no colour: the frames stay bounded, and those that follow,
// of the same grid, finish the border.
TEST_F(FrameWriterTest, HugeWindowPaintsItsBorderABoundedPartPerFrame) {
    use({});
    resize(700, 700);
    Frame frame = busy_frame();
    frame.cursor_shown = true;
    render(frame);
    // The grid and the cursor must be complete in the very first frame; only the border may lag
    // behind.
    EXPECT_TRUE(shows(terminal, frame, caps));
    int frames = 1;
    // The limit ends the loop if the border never finishes, and the check after it then fails.
    while (writer.border_pending() && frames < 10) {
        const std::size_t bytes = render(frame).size();
        // The extra 1024 bytes leave room for whatever a frame sends besides its share of the
        // border.
        EXPECT_LE(bytes, FrameWriter::BorderBytesPerFrame + 1024) << "frame " << frames;
        ++frames;
    }
    EXPECT_FALSE(writer.border_pending());
    // Proves that the window was large enough to need more than one frame.
    EXPECT_GT(frames, 1);
    EXPECT_TRUE(shows(terminal, frame, caps));
    EXPECT_TRUE(border_is_black(terminal, caps));
    // Once it is done, a frame of the same grid adds nothing.
    EXPECT_EQ(render(frame), "");
}

TEST(FrameOf, CursorOfTheScreen) {
    machine::TextGrid screen;
    screen.move_cursor(3, 7);
    screen.set_cursor_shown(true);
    Frame frame = render::frame_of(screen);
    EXPECT_EQ(frame.cells, screen.cells());
    EXPECT_EQ(frame.cursor_row, 3);
    EXPECT_EQ(frame.cursor_column, 7);
    EXPECT_TRUE(frame.cursor_shown);

    // A deferred wrap marks the cell that took the last byte.
    screen.move_cursor(24, 1);
    screen.put_text(std::string(80, 'x'));
    ASSERT_TRUE(screen.wrap_pending());
    frame = render::frame_of(screen);
    EXPECT_EQ(frame.cursor_row, 24);
    EXPECT_EQ(frame.cursor_column, 80);
}

} // namespace
