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

struct EntryCase {
    const char* terminal;
    TerminalCapabilities expected;
};

void PrintTo(const EntryCase& entry, std::ostream* out) {
    *out << entry.terminal;
}

class TerminfoEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(TerminfoEntry, GivesWhatTheEntryDeclares) {
    EXPECT_EQ(terminal_capabilities(GetParam().terminal), GetParam().expected);
}

// What every entry read says: no terminfo string ends bold or blink alone.
constexpr TerminalCapabilities read(TerminalCapabilities c) {
    c.ends_bold_alone = false;
    c.ends_blink_alone = false;
    return c;
}

// Named fields: what the entry does not give stays at its default.
// A terminal the program cannot draw on: nothing of the rest is asked.
constexpr TerminalCapabilities NoAnsiCursor = read({.can_position_cursor = false,
                                                    .has_alternate_screen = false,
                                                    .reports_mouse = false,
                                                    .has_column_address = false,
                                                    .has_bold = false,
                                                    .has_blink = false,
                                                    .has_reverse = false,
                                                    .ends_reverse_alone = false,
                                                    .colours = ColourMode::Monochrome});

constexpr TerminalCapabilities Full{.can_position_cursor = true,
                                    .has_alternate_screen = true,
                                    .erase_uses_background = true,
                                    .has_erase_characters = true,
                                    .has_repeat = true,
                                    .has_bright_backgrounds = true,
                                    .has_cursor_colour = true,
                                    .colours = ColourMode::Palette256};

INSTANTIATE_TEST_SUITE_P(
    Capabilities, TerminfoEntry,
    testing::Values(EntryCase{"xterm-256color", read(Full)},
                    // Neither bce nor ech nor rep, but 256 colours.
                    EntryCase{"tmux-256color", read({.has_alternate_screen = true,
                                                     .erase_uses_background = false,
                                                     .has_bright_backgrounds = true,
                                                     .has_cursor_colour = true,
                                                     .colours = ColourMode::Palette256})},
                    // 256 colours, and no word on the cursor's colour; its standout is
                    // italics, so nothing ends reverse video alone.
                    EntryCase{"screen-256color", read({.has_alternate_screen = true,
                                                       .may_ignore_alternate_screen = true,
                                                       .has_bright_backgrounds = true,
                                                       .ends_reverse_alone = false,
                                                       .colours = ColourMode::Palette256})},
                    // Eight colours: no bright backgrounds.
                    EntryCase{"screen", read({.has_alternate_screen = true,
                                              .may_ignore_alternate_screen = true,
                                              .has_bright_backgrounds = false,
                                              .ends_reverse_alone = false})},
                    // The console has no alternate screen.
                    EntryCase{"linux", read({.has_alternate_screen = false,
                                             .erase_uses_background = true,
                                             .has_erase_characters = true})},
                    // No cursor addressing at all.
                    EntryCase{"dumb", NoAnsiCursor},
                    // It places the cursor, but with ESC Y, not with ANSI sequences.
                    EntryCase{"vt52", NoAnsiCursor},
                    // A serial terminal of old: neither CHA nor an alternate screen, no
                    // colours but bold, blink and reverse (padded), and its end of
                    // standout is a whole reset.
                    EntryCase{"vt100", read({.has_alternate_screen = false,
                                             .reports_mouse = false,
                                             .has_column_address = false,
                                             .ends_reverse_alone = false,
                                             .colours = ColourMode::Monochrome})},
                    // No blink, and standout ends with a whole reset; the alternate
                    // screen of mode 47, the cursor saved apart.
                    EntryCase{"xterm-mono", read({.alternate_screen = AlternateScreen::Mode47,
                                                  .has_column_address = false,
                                                  .has_blink = false,
                                                  .ends_reverse_alone = false,
                                                  .colours = ColourMode::Monochrome})},
                    // The RGB flag: 24-bit colour from terminfo alone.
                    EntryCase{"xterm-direct", read({.can_position_cursor = true,
                                                    .has_alternate_screen = true,
                                                    .erase_uses_background = true,
                                                    .has_erase_characters = true,
                                                    .has_repeat = true,
                                                    .has_bright_backgrounds = true,
                                                    .has_cursor_colour = true,
                                                    .colours = ColourMode::TrueColour})}),
    [](const auto& info) {
        std::string name = info.param.terminal;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

TEST(TerminalCapabilities, UnsetOrUnknownTerminalFallsBackToTheCommonAnsiSet) {
    const TerminalCapabilities defaults{};
    EXPECT_TRUE(defaults.can_position_cursor);
    EXPECT_EQ(terminal_capabilities(nullptr), defaults);
    EXPECT_EQ(terminal_capabilities(""), defaults);
    EXPECT_EQ(terminal_capabilities("no-such-terminal-anywhere"), defaults);
}

struct ColourCase {
    const char* terminal;
    ColourSettings settings;
    ColourMode expected;
};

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
        SCOPED_TRACE(std::string(c.terminal ? c.terminal : "(unset)") +
                     " COLORTERM=" + (c.settings.colorterm ? c.settings.colorterm : "(unset)") +
                     " NO_COLOR=" + (c.settings.no_color ? c.settings.no_color : "(unset)") +
                     " PALETTE=" + (c.settings.palette ? c.settings.palette : "(unset)"));
        EXPECT_EQ(terminal_capabilities(c.terminal, c.settings).colours, c.expected);
    }
}

TEST(TerminalCapabilities, ColourSettingsChangeNothingButTheColours) {
    auto with_settings = terminal_capabilities("tmux-256color", {.colorterm = "truecolor"});
    with_settings.colours = ColourMode::Palette256;
    EXPECT_EQ(with_settings, terminal_capabilities("tmux-256color"));
}

} // namespace
