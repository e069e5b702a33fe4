// The program in windows of other sizes and with other colour settings,
// compared cell by cell with the same screens in a 25 x 80 window.

#include "common/eventually.h"
#include "support/pty_session.h"
#include "support/whole_test.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr std::string_view VersionLine = "versione 1.8 - Quirbaldo777";
constexpr std::string_view ClosingLine = "Premi F1 per uscire da questo schifo";
constexpr std::array<int, 16> PcRgb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int BarRow = 13;

// How the session's environment sets the colours; TERM is xterm-256color
// but for Monochrome: a terminal whose terminfo entry has no colours (a VT100).
enum class Colours { Palette256, ThemePalette, TrueColour, None, Monochrome };

std::unique_ptr<PtySession> start(int rows, int columns, Colours colours = Colours::Palette256) {
    Launch launch{.program = CUPIDOMETRON_BINARY,
                  .environment = {"CUPIDOMETRON_FAST=Y"},
                  .unset_environment = {"COLORTERM", "NO_COLOR", "CUPIDOMETRON_PALETTE"},
                  .rows = rows,
                  .columns = columns};
    if (colours == Colours::TrueColour) launch.environment.emplace_back("COLORTERM=truecolor");
    if (colours == Colours::None) launch.environment.emplace_back("NO_COLOR=1");
    if (colours == Colours::Monochrome) launch.environment.emplace_back("TERM=vt100");
    if (colours == Colours::ThemePalette)
        launch.environment.emplace_back("CUPIDOMETRON_PALETTE=terminal");
    return std::make_unique<PtySession>(launch);
}

// Where the 25 x 80 screen stands in a window of this size.
struct Origin {
    int top, left;
};
Origin origin_of(const VirtualTerminal& s) {
    return {std::max(0, (s.rows() - 25) / 2), std::max(0, (s.columns() - 80) / 2)};
}

bool shows_text(const VirtualTerminal& s, int row, std::string_view text) {
    const Origin o = origin_of(s);
    return s.row_text(o.top + row).find(text, static_cast<std::size_t>(o.left)) !=
           std::string::npos;
}

// The three screens of a test: the title, the first entry screen with a
// name typed, the result of a score-60 test.
struct Stage {
    const char* name;
    std::string keys;
    std::function<bool(const VirtualTerminal&)> done;
};

// A test of score 36, the name typed on the entry screen, the rest on the way
// to the result.
const WholeTest Romeo{{"ROMEO", "20", "3"}, {"GIULIETTA", "18", "7"}};

std::vector<Stage> stages() {
    return {
        {"title", "", [](const VirtualTerminal& s) { return shows_text(s, 23, VersionLine); }},
        {"entry", std::string(keys::F1) + Romeo.him.name,
         [](const VirtualTerminal& s) {
             const Origin o = origin_of(s);
             // Shown by the terminal, or drawn (see differences).
             return shows_text(s, 9, "? ROMEO") && s.cursor_row() == o.top + 9 &&
                    s.cursor_column() == o.left + 8;
         }},
        {"result", std::string(keys::Enter) + keys_of(Romeo, 1),
         [](const VirtualTerminal& s) { return shows_text(s, 23, ClosingLine); }},
    };
}

// The colour a cell must show, given the PC colour the 25 x 80 reference
// shows: the entry of the fixed 256-colour palette nearest it, one of the
// theme's sixteen, its 24-bit value or the terminal's default.
bool colour_matches(int got_palette, int got_index, int got_rgb, int reference, Colours colours) {
    switch (colours) {
    case Colours::Palette256:
        return reference >= 0 && got_index == PcColourIn256[static_cast<std::size_t>(reference)];
    case Colours::ThemePalette: return got_palette == reference && got_index < 16;
    case Colours::TrueColour: return reference >= 0 && got_rgb == PcRgb[reference];
    case Colours::None:
    case Colours::Monochrome: return got_palette == -1 && got_rgb == -1;
    }
    return false;
}

// A monochrome terminal shows bright text bold and any field but a black one
// reversed; with colours, or without them by choice, neither is used.
bool renditions_match(const ScreenCell& got, const ScreenCell& want, Colours colours) {
    const bool monochrome = colours == Colours::Monochrome;
    const bool reverse = monochrome && want.background > 0;
    const bool bold = monochrome && want.foreground >= 8;
    return got.reverse == reverse && (want.glyph == U' ' || got.bold == bold);
}

// Rows 1 to `rows` of the grid in `shown` against the same rows of the
// reference: glyphs, colours (a blank by its background alone), cursor.
std::string differences(const VirtualTerminal& shown, const VirtualTerminal& reference, int rows,
                        Colours colours) {
    const Origin o = origin_of(shown);
    std::string found;
    // With the theme's colours the cursor takes none of ours: the program
    // draws it, hidden, as a block of the colour of the text typed before it.
    const bool drawn = colours == Colours::ThemePalette && reference.cursor_visible();
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= 80; ++column) {
            ScreenCell want = reference.cell(row, column);
            const ScreenCell got = shown.cell(o.top + row, o.left + column);
            if (drawn && row == reference.cursor_row() && column == reference.cursor_column())
                want.background = reference.cell(row, column - 1).foreground;
            const bool blank = want.glyph == U' ';
            // Without colours the bar's full blocks stay block glyphs (in the
            // rendition of the field they are on); with them they are blanks
            // on the bar's colour.
            const bool bar_block = (colours == Colours::None || colours == Colours::Monochrome) &&
                                   row == BarRow && blank && got.glyph == U'\u2588';
            const bool same =
                (got.glyph == want.glyph || bar_block) &&
                (bar_block || renditions_match(got, want, colours)) &&
                colour_matches(got.background, got.background_index, got.background_rgb,
                               want.background, colours) &&
                (blank || colour_matches(got.foreground, got.foreground_index, got.foreground_rgb,
                                         want.foreground, colours));
            if (!same && found.size() < 400)
                found += "cell " + std::to_string(row) + "," + std::to_string(column) + "; ";
        }
    }
    if (shown.cursor_visible() != (reference.cursor_visible() && !drawn))
        found += "cursor visibility; ";
    if (reference.cursor_visible() && (shown.cursor_row() != o.top + reference.cursor_row() ||
                                       shown.cursor_column() != o.left + reference.cursor_column()))
        found += "cursor place; ";
    return found;
}

// Every cell outside the 25 x 80 screen is a blank on black.
std::string border_differences(const VirtualTerminal& s) {
    const Origin o = origin_of(s);
    for (int row = 1; row <= s.rows(); ++row)
        for (int column = 1; column <= s.columns(); ++column) {
            if (row > o.top && row <= o.top + 25 && column > o.left && column <= o.left + 80)
                continue;
            const ScreenCell cell = s.cell(row, column);
            if (cell.glyph != U' ' || cell.background != 0)
                return "border cell " + std::to_string(row) + "," + std::to_string(column);
        }
    return "";
}

// Runs the stages in a 25 x 80 reference and in `other`, comparing rows
// 1 to `rows` once each stage is complete in both.
void expect_same_screens(PtySession& other, int rows, Colours colours) {
    auto reference = start(25, 80);
    for (const Stage& stage : stages()) {
        SCOPED_TRACE(stage.name);
        reference->send(stage.keys);
        other.send(stage.keys);
        ASSERT_TRUE(reference->wait_until(stage.done)) << reference->screen_text();
        ASSERT_TRUE(other.wait_until([&](const VirtualTerminal& s) {
            return stage.done(s) && differences(s, reference->terminal(), rows, colours).empty();
        })) << differences(other.terminal(), reference->terminal(), rows, colours)
            << other.screen_text();
        if (other.terminal().rows() > 25 || other.terminal().columns() > 80) {
            EXPECT_EQ(border_differences(other.terminal()), "") << other.screen_text();
        }
    }
}

// tmux's pane in an 80 x 24 terminal has 23 rows.
TEST(Window, TwentyFourOrTwentyThreeRowsShowThoseRowsExactly) {
    for (const int rows : {24, 23}) {
        SCOPED_TRACE(rows);
        auto session = start(rows, 80);
        expect_same_screens(*session, rows, Colours::Palette256);
    }
}

TEST(Window, LargerWindowShowsTheScreenCentredOnBlack) {
    auto session = start(40, 100);
    expect_same_screens(*session, 25, Colours::Palette256);
}

TEST(Window, ResizeCentresTheScreenAgain) {
    auto session = start(25, 80);
    ASSERT_TRUE(session->wait_for_text(23, VersionLine)) << session->screen_text();
    session->resize(31, 95);
    EXPECT_TRUE(session->wait_until([](const VirtualTerminal& s) {
        return shows_text(s, 23, VersionLine) && border_differences(s).empty();
    })) << session->screen_text();
    EXPECT_TRUE(shows_text(session->terminal(), 4, "        Benvenuti su Cupidometron"))
        << session->screen_text();
}

TEST(Window, OneColumnOrRowTooFewShowsTheNotice) {
    struct Size {
        int rows, columns;
    };
    for (const Size size : {Size{23, 79}, Size{22, 80}}) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        auto session = start(size.rows, size.columns);
        EXPECT_TRUE(
            session->wait_for_text(1, "Finestra troppo piccola: servono almeno 80 x 23 caratteri"))
            << session->screen_text();
        session->resize(23, 80);
        EXPECT_TRUE(session->wait_for_text(23, VersionLine)) << session->screen_text();
    }
}

TEST(Colours, TwentyFourBitColourShowsThePcPalette) {
    auto session = start(25, 80, Colours::TrueColour);
    expect_same_screens(*session, 25, Colours::TrueColour);
}

// Without word of 24-bit colour, a 256-colour terminal shows the PC's colours
// with the fixed palette's entries, which no theme changes.
TEST(Colours, TwoHundredFiftySixColoursShowThePcPaletteNearly) {
    auto session = start(25, 80, Colours::Palette256);
    expect_same_screens(*session, 25, Colours::Palette256);
}

TEST(Colours, ThemePaletteSettingKeepsTheTerminalsSixteen) {
    auto session = start(25, 80, Colours::ThemePalette);
    expect_same_screens(*session, 25, Colours::ThemePalette);
}

TEST(Colours, NoColorLeavesTheTerminalsOwnColours) {
    auto session = start(25, 80, Colours::None);
    expect_same_screens(*session, 25, Colours::None);
}

// Where an SGR in `bytes` sets a colour (30 to 49, 90 to 107), or npos.
std::size_t find_colour_sequence(std::string_view bytes) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t next = at + 2;
        for (;;) {
            int value = 0;
            const auto [end, error] =
                std::from_chars(bytes.data() + next, bytes.data() + bytes.size(), value);
            if (error != std::errc{}) value = 0;
            next = static_cast<std::size_t>(end - bytes.data());
            if (next >= bytes.size() || (bytes[next] != ';' && bytes[next] != 'm')) break;
            if ((value >= 30 && value <= 49) || (value >= 90 && value <= 107)) return at;
            if (bytes[next++] == 'm') break;
        }
    }
    return std::string_view::npos;
}

// Every SGR parameter in `bytes` outside `described`, once each.
std::string parameters_outside(std::string_view bytes, const std::set<std::string>& described) {
    std::set<std::string> outside;
    for (std::size_t i = bytes.find("\x1b["); i != std::string::npos;
         i = bytes.find("\x1b[", i + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        for (std::size_t from = i + 2;;) {
            const std::size_t next = std::min(bytes.find(';', from), end);
            const std::string parameter(bytes.substr(from, next - from));
            if (!described.contains(parameter)) outside.insert(parameter);
            if (next == end) break;
            from = next + 1;
        }
    }
    std::string list;
    for (const std::string& parameter : outside)
        list += "SGR " + parameter + "; ";
    return list;
}

// A VT100 has no colours: none is sent, and the renditions it has stand in,
// set and ended only as its entry writes them (sgr0, bold, blink, rev, sgr):
// it knows no SGR 22 or 27, so the end of bold or reverse is a reset.
TEST(Colours, TerminalWithoutColoursGetsNoneButBoldReverseAndTheBarAsGlyphs) {
    auto session = start(25, 80, Colours::Monochrome);
    expect_same_screens(*session, 25, Colours::Monochrome);
    const std::string& bytes = session->terminal().received();
    const std::size_t at = find_colour_sequence(bytes);
    EXPECT_EQ(at, std::string::npos) << testing::PrintToString(bytes.substr(at, 20));
    session->send(keys::F1);
    ASSERT_TRUE(session->wait_for_exit().ended);
    EXPECT_EQ(parameters_outside(bytes, {"", "0", "1", "4", "5", "7"}), "");
}

// The PC's value of colour 0..15 as OSC 12 gives it: "#rrggbb".
std::string colour_specification(int colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", PcRgb[static_cast<std::size_t>(colour)]);
    return text;
}

// On the entry screens the cursor takes the colour of the text typed there,
// where the terminal's entry vouches for OSC 12 (Cs) and the way back (Cr),
// whose own colour comes back at the hand-back, or where the terminal told
// its colour when asked (rxvt-unicode takes OSC 12 but not 112), which the
// hand-back sets again. Elsewhere no colour is set (a terminal that does
// not know OSC 12 might print it, and the theme's colours are the user's):
// there the terminal's cursor, in its theme's colour, could vanish on the
// field's black (rxvt-unicode's default theme draws it black and never
// answers), so the program hides it and draws the cursor itself, as a block
// of the typed text's colour. Without colours the terminal's own cursor
// shows on the terminal's own background.
TEST(Cursor, TakesTheTypedTextsColourWhereTheEntrySaysAndGivesTheTerminalsBack) {
    constexpr std::string_view Query = "\x1b]12;?\x07";
    constexpr std::string_view SetToPcColour = "\x1b]12;#";
    enum class Back { None, Reset, Reported };
    struct Case {
        const char* terminal;
        const char* setting; // NO_COLOR or CUPIDOMETRON_PALETTE, or nullptr
        const char* answer;  // the terminal's answer to the query, or nullptr
        bool asked;
        Back back;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, false, Back::Reset},
        {"tmux-256color", nullptr, nullptr, false, Back::Reset},
        {"screen-256color", nullptr, nullptr, true, Back::None},
        {"rxvt-unicode-256color", nullptr, "rgb:0000/0000/0000", true, Back::Reported},
        {"rxvt-unicode-256color", nullptr, nullptr, true, Back::None},
        {"xterm-256color", "NO_COLOR=1", nullptr, false, Back::None},
        // The theme's colours: its cursor is left as the theme has it.
        {"xterm-256color", "CUPIDOMETRON_PALETTE=terminal", nullptr, false, Back::None},
        {"rxvt-unicode-256color", "CUPIDOMETRON_PALETTE=terminal", nullptr, false, Back::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + " " + (c.setting ? c.setting : "") +
                     (c.answer ? " answered" : ""));
        const bool no_color = c.setting != nullptr && std::string_view(c.setting) == "NO_COLOR=1";
        Launch launch{.program = CUPIDOMETRON_BINARY,
                      .environment = {"CUPIDOMETRON_FAST=Y", std::string("TERM=") + c.terminal},
                      .unset_environment = {"COLORTERM", "NO_COLOR", "CUPIDOMETRON_PALETTE"}};
        if (c.setting != nullptr) launch.environment.emplace_back(c.setting);
        PtySession session(launch);
        ASSERT_TRUE(session.wait_for_text(23, VersionLine)) << session.screen_text();
        const VirtualTerminal& s = session.terminal();
        EXPECT_EQ(s.received().find(Query) != std::string::npos, c.asked);
        if (c.answer != nullptr) session.send(std::string("\x1b]12;") + c.answer + "\x07");
        session.send(keys::F1);
        session.send("ROMEO");
        const bool drawn = c.back == Back::None && !no_color;
        ASSERT_TRUE(session.wait_until([drawn](const VirtualTerminal& s) {
            return s.row_text(9).starts_with("? ROMEO") && s.cursor_visible() != drawn &&
                   s.cursor_row() == 9 && s.cursor_column() == 8;
        })) << session.screen_text();
        if (drawn) {
            EXPECT_EQ(s.cell(9, 8).background, s.cell(9, 3).foreground) << "no block drawn";
            EXPECT_NE(s.cell(9, 9).background, s.cell(9, 3).foreground);
        } else if (!no_color) {
            // A cursor drawn by reversing the cell shows the blank's foreground.
            EXPECT_EQ(s.cell(9, 8).foreground, s.cell(9, 3).foreground);
            EXPECT_NE(s.cell(9, 8).background, s.cell(9, 3).foreground);
        }
        if (c.back != Back::None) {
            EXPECT_EQ(s.cursor_colour(), colour_specification(s.cell(9, 3).foreground));
        } else {
            EXPECT_EQ(s.received().find(SetToPcColour), std::string::npos);
        }
        session.send_signal(SIGTERM);
        ASSERT_TRUE(session.wait_for_exit().ended);
        EXPECT_EQ(s.received().find("\x1b]112") != std::string::npos, c.back == Back::Reset);
        if (c.back == Back::Reset) {
            EXPECT_EQ(s.cursor_colour(), "");
        }
        if (c.back == Back::Reported) {
            EXPECT_EQ(s.cursor_colour(), c.answer);
        }
    }
}

// The Linux console has no alternate screen: the program does not ask for
// one, and leaves the screen blank with the cursor at the top left.
TEST(Window, TerminalWithoutAlternateScreenIsLeftClean) {
    PtySession session({.program = CUPIDOMETRON_BINARY,
                        .environment = {"CUPIDOMETRON_FAST=Y", "TERM=linux"},
                        .unset_environment = {"COLORTERM", "NO_COLOR"}});
    ASSERT_TRUE(session.wait_for_text(23, VersionLine)) << session.screen_text();
    EXPECT_FALSE(session.terminal().alternate_screen());
    session.send(keys::F2);
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    const VirtualTerminal& s = session.terminal();
    for (int row = 1; row <= s.rows(); ++row) {
        EXPECT_EQ(s.row_text(row), std::string(80, ' ')) << row;
        EXPECT_EQ(s.cell(row, 1).background, -1) << row;
    }
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_TRUE(s.cursor_visible());
}

// The largest window the kernel allows, on a terminal whose erase leaves no
// colour, so that the border is written out: memory stays near that of a
// 25 x 80 window, and the way out keeps its limit, whether the terminal
// reads or not.
TEST(HugeWindow, CostsLittleMemoryAndEndsInTimeStalledOrNot) {
#ifdef E2E_PROGRAMS_EMULATED
    // Under qemu-user the program at times sits for minutes after the
    // window change before it writes its border; the frame writer's own
    // test of the bounded border runs there instead.
    GTEST_SKIP() << "the emulator does not keep up with a window this large";
#endif
    constexpr int Largest = 65535;
    constexpr std::size_t MostExtraMemory = 16 * 1024 * 1024;
    constexpr std::size_t ManyFramesOfBorder = 4 * 1024 * 1024;
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "reading terminal" : "stalled terminal");
        PtySession session({.program = CUPIDOMETRON_BINARY, .environment = {"TERM=screen"}});
        ASSERT_TRUE(session.wait_for_text(23, VersionLine)) << session.screen_text();
        const std::size_t at_start = session.peak_memory();
        session.resize_window_only(Largest, Largest);
        // The border under way: far more than the terminal takes in one go.
        ASSERT_TRUE(test_support::eventually(
            [&] {
                if (!reading) return session.unread_output() >= 4000;
                session.pump_for(10ms);
                return session.terminal().received().size() >= ManyFramesOfBorder;
            },
            DefaultTimeout));
        if (reading) session.pump_for(300ms);
        EXPECT_LT(session.peak_memory(), at_start + MostExtraMemory)
            << "from " << at_start << " bytes";
        if (reading) {
            session.send(keys::F2);
            const ProcessEnd end = session.wait_for_exit(EndLimit);
            EXPECT_TRUE(end.exited && end.status == 0) << end;
        } else {
            session.send_signal(SIGTERM);
            EXPECT_TRUE(session.ends_within(EndLimit));
            EXPECT_EQ(session.wait_for_exit().signal, SIGTERM);
        }
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    }
}

} // namespace
} // namespace e2e
