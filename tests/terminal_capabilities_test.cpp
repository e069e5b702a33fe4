#include "common/print_capabilities.h"
#include "host/posix/terminfo.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using host::posix::ColourSettings;
using host::posix::terminal_capabilities;
using render::AlternateScreen;
using render::ColourMode;
using render::TerminalCapabilities;

// What a terminfo entry declares, a column each (1 yes, 0 no). No entry
// ends bold or blink alone, nor says that the terminal knows synchronized
// updates or what its cursor's colour is: only the terminal's answers do.
struct EntryCase {
    const char* terminal;
    bool cup, alternate;
    AlternateScreen screen; // which one, where there is one
    bool ignores_alternate, mouse, hpa, bce, ech, rep, bright_backgrounds;
    bool bold, blink, reverse, ends_reverse_alone, cursor_colour;
    ColourMode colours;
    const char* why;
};

// Without this, Google Test would print the parameter as raw bytes. It is found because it shares
// EntryCase's namespace.
void PrintTo(const EntryCase& entry, std::ostream* out) {
    *out << entry.terminal;
}

TerminalCapabilities expected(const EntryCase& c) {
    return {.can_position_cursor = c.cup,
            .has_alternate_screen = c.alternate,
            .may_ignore_alternate_screen = c.ignores_alternate,
            .alternate_screen = c.screen,
            .reports_mouse = c.mouse,
            .has_column_address = c.hpa,
            .erase_uses_background = c.bce,
            .has_erase_characters = c.ech,
            .has_repeat = c.rep,
            .has_bright_backgrounds = c.bright_backgrounds,
            .has_synchronized_update = false,
            .has_bold = c.bold,
            .has_blink = c.blink,
            .has_reverse = c.reverse,
            .ends_bold_alone = false,
            .ends_blink_alone = false,
            .ends_reverse_alone = c.ends_reverse_alone,
            .has_cursor_colour = c.cursor_colour,
            .cursor_colour_reported = false,
            .colours = c.colours};
}

class TerminfoEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(TerminfoEntry, GivesWhatTheEntryDeclares) {
    SCOPED_TRACE(GetParam().why);
    EXPECT_EQ(terminal_capabilities(GetParam().terminal), expected(GetParam()));
}

constexpr ColourMode Mono = ColourMode::Monochrome;
constexpr ColourMode P256 = ColourMode::Palette256;
constexpr ColourMode Ansi16 = ColourMode::Ansi16;
constexpr ColourMode Rgb = ColourMode::TrueColour;
constexpr AlternateScreen M1049 = AlternateScreen::Mode1049;
constexpr AlternateScreen M47 = AlternateScreen::Mode47;

// clang-format off
constexpr EntryCase Entries[] = {
    //                 cup alt screen ign mou hpa bce ech rep bri  bld blk rev end cur  colours
    {"xterm-256color",  1,  1, M1049,  0,  1,  1,  1,  1,  1,  1,   1,  1,  1,  1,  1,  P256,
     "everything the writer uses; smcup saves the window title too, which is left aside"},
    {"tmux-256color",   1,  1, M1049,  0,  1,  1,  0,  0,  0,  1,   1,  1,  1,  1,  1,  P256,
     "neither bce nor ech nor rep, but 256 colours"},
    {"screen-256color", 1,  1, M1049,  1,  1,  1,  0,  0,  0,  1,   1,  1,  1,  0,  0,  P256,
     "256 colours, no word on the cursor's colour; its standout is italics, so "
     "nothing ends reverse video alone"},
    {"screen",          1,  1, M1049,  1,  1,  1,  0,  0,  0,  0,   1,  1,  1,  0,  0,  Ansi16,
     "eight colours: no bright backgrounds"},
    {"linux",           1,  0, M1049,  0,  1,  1,  1,  1,  0,  0,   1,  1,  1,  1,  0,  Ansi16,
     "the console has no alternate screen, but mouse keys"},
    {"dumb",            0,  0, M1049,  0,  0,  0,  0,  0,  0,  0,   0,  0,  0,  0,  0,  Mono,
     "no cursor addressing at all: nothing of the rest is asked"},
    {"vt52",            0,  0, M1049,  0,  0,  0,  0,  0,  0,  0,   0,  0,  0,  0,  0,  Mono,
     "it places the cursor with ESC Y, not with ANSI sequences"},
    {"vt100",           1,  0, M1049,  0,  0,  0,  0,  0,  0,  0,   1,  1,  1,  0,  0,  Mono,
     "a serial terminal of old: neither CHA nor an alternate screen nor a mouse, no "
     "colours but bold, blink and reverse (padded), and its end of standout is a whole reset"},
    {"xterm-mono",      1,  1, M47,    0,  1,  0,  0,  0,  0,  0,   1,  0,  1,  0,  0,  Mono,
     "no blink, and standout ends with a whole reset; the alternate screen of mode 47, "
     "the cursor saved apart"},
    {"xterm-direct",    1,  1, M1049,  0,  1,  1,  1,  1,  1,  1,   1,  1,  1,  1,  1,  Rgb,
     "the RGB flag: 24-bit colour from terminfo alone"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Capabilities, TerminfoEntry, testing::ValuesIn(Entries),
                         test_support::NamedAfterTerminal{});

TEST(TerminalCapabilities, UnsetOrUnknownTerminalFallsBackToTheCommonAnsiSet) {
    const TerminalCapabilities defaults{};
    EXPECT_TRUE(defaults.can_position_cursor);
    for (const char* terminal :
         {static_cast<const char*>(nullptr), "", "no-such-terminal-anywhere"})
        EXPECT_EQ(terminal_capabilities(terminal), defaults) << (terminal ? terminal : "(unset)");
}

// A null member of settings means the variable is unset, which is a different case from an empty
// string.
struct ColourCase {
    const char* terminal;
    ColourSettings settings;
    ColourMode expected;
};

// The rows fix an order. A non-empty NO_COLOR gives None whatever its value, even "0" and even on
// vt100. Next, vt100 stays Monochrome although the palette asks for "terminal". Then that palette
// gives Ansi16, even for xterm-direct with COLORTERM=truecolor. After that "truecolor" or "24bit"
// raises the mode to TrueColour, and otherwise the entry decides. Words must match exactly:
// "Terminal" has no effect.
TEST(TerminalCapabilities, ColourSettingsOfTheEnvironment) {
    const ColourCase cases[] = {
        {"xterm-256color", {.colorterm = "truecolor"}, ColourMode::TrueColour},
        {"xterm-256color", {.colorterm = "24bit"}, ColourMode::TrueColour},
        {nullptr, {.colorterm = "truecolor"}, ColourMode::TrueColour},
        // Other values say nothing about 24-bit colour.
        {"xterm-256color", {.colorterm = "yes"}, ColourMode::Palette256},
        {"xterm-256color", {.colorterm = "TRUECOLOR "}, ColourMode::Palette256},
        // The theme's sixteen, on request, wherever colours are drawn.
        {"xterm-256color", {.palette = "terminal"}, ColourMode::Ansi16},
        {"xterm-direct", {.colorterm = "truecolor", .palette = "terminal"}, ColourMode::Ansi16},
        {"xterm-256color", {.palette = "Terminal"}, ColourMode::Palette256},
        {"xterm-256color", {.palette = ""}, ColourMode::Palette256},
        {"xterm-256color", {.no_color = "1", .palette = "terminal"}, ColourMode::None},
        {"screen", {.palette = "terminal"}, ColourMode::Ansi16},
        {"vt100", {.palette = "terminal"}, ColourMode::Monochrome},
        // NO_COLOR wins over every source of colour, when it is not empty.
        {"xterm-256color", {.no_color = "1"}, ColourMode::None},
        {"xterm-direct", {.colorterm = "truecolor", .no_color = "0"}, ColourMode::None},
        {nullptr, {.no_color = "yes"}, ColourMode::None},
        // An entry without colours is monochrome; NO_COLOR still means none.
        {"vt100", {}, ColourMode::Monochrome},
        {"vt100", {.no_color = "1"}, ColourMode::None},
        {"linux", {}, ColourMode::Ansi16},
        {"xterm-direct", {.no_color = ""}, ColourMode::TrueColour},
        {"xterm-256color", {.colorterm = "", .no_color = ""}, ColourMode::Palette256},
    };
    for (const ColourCase& c : cases) {
        // Many rows share a terminal name, so the trace spells out every input. Null has to be
        // replaced before it is joined, as a std::string cannot be built from a null pointer; an
        // empty value shows as nothing after the equals sign.
        SCOPED_TRACE(std::string(c.terminal ? c.terminal : "(unset)") +
                     " COLORTERM=" + (c.settings.colorterm ? c.settings.colorterm : "(unset)") +
                     " NO_COLOR=" + (c.settings.no_color ? c.settings.no_color : "(unset)") +
                     " PALETTE=" + (c.settings.palette ? c.settings.palette : "(unset)"));
        // Looks at the colour mode alone; the other fields are covered by the entry suite and the
        // next test.
        EXPECT_EQ(terminal_capabilities(c.terminal, c.settings).colours, c.expected);
    }
}

TEST(TerminalCapabilities, ColourSettingsChangeNothingButTheColours) {
    auto with_settings = terminal_capabilities("tmux-256color", {.colorterm = "truecolor"});
    // Puts back the mode the entry gives by itself, so the comparison of whole values can fail
    // only on some other field that COLORTERM has changed.
    with_settings.colours = ColourMode::Palette256;
    EXPECT_EQ(with_settings, terminal_capabilities("tmux-256color"));
}

} // namespace
