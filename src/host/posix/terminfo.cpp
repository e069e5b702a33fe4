#include "host/posix/terminfo.h"

#include "render/control_sequence.h"
#include "render/terminal_handover.h"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Last: it defines a macro for every capability name.
#include <term.h>

namespace host::posix {
namespace {

// setupterm returns this (curses's OK) and sets its status to EntryLoaded
// when the entry was found and loaded.
constexpr int SetupSucceeded = 0;
constexpr int EntryLoaded = 1;
// A hardcopy terminal: setupterm refuses it, and it cannot place a cursor.
constexpr int HardcopyTerminal = 1;
// CSI as one byte, as some entries write it.
constexpr std::string_view EightBitIntroducer = "\x9b";
// Fewer colours than this means that setab stops at colour 7.
constexpr int BrightColourCount = 16;
// With this many, colours 16 to 255 are xterm's fixed cube and grey ramp,
// which no theme changes.
constexpr int FixedPaletteCount = 256;
constexpr std::string_view ThemePalette = "terminal";

bool has_flag(const char* name) {
    return tigetflag(name) > 0;
}

bool has_string(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// The program writes ANSI control sequences of its own: an entry whose
// string starts some other way (a VT52's ESC Y) would get bytes it misreads.
bool is_control_sequence(const char* name) {
    if (!has_string(name)) return false;
    const std::string_view value = tigetstr(name);
    return value.starts_with(render::ControlSequenceIntroducer) ||
           value.starts_with(EightBitIntroducer);
}

// The entry's string `name` without its padding (`$<2>`) and without the
// `pieces` the program has no use for; empty where the entry has none, or
// its padding is not closed.
std::string string_without(const char* name, std::span<const std::string_view> pieces) {
    if (!has_string(name)) return {};
    std::string value = tigetstr(name);
    for (auto padding = value.find("$<"); padding != std::string::npos;
         padding = value.find("$<")) {
        const auto end = value.find('>', padding);
        if (end == std::string::npos) return {};
        value.erase(padding, end - padding + 1);
    }
    for (const std::string_view piece : pieces)
        for (auto at = value.find(piece); at != std::string::npos; at = value.find(piece))
            value.erase(at, piece.size());
    return value;
}

// Whether `name` is the one SGR `CSI parameters m`, once the padding and the
// character set choices some entries add to it (SI, `ESC ( B`) are left
// aside: only then is the rendition one the program can write, alone or
// joined with others in one SGR.
bool is_rendition(const char* name, std::string_view parameters) {
    if (!has_string(name)) return false;
    constexpr std::string_view CharacterSetChoices[] = {"\x0f", "\x1b(B"};
    const std::string value = string_without(name, CharacterSetChoices);
    for (const std::string_view introducer :
         {render::ControlSequenceIntroducer, EightBitIntroducer})
        if (value == std::string(introducer) + std::string(parameters) + "m") return true;
    return false;
}

// The renditions the entry writes as SGR 1, 5 and 7, each only where a
// reset (sgr0) can end it again. Terminfo has no string that ends bold or
// blink alone; reverse video ends alone where standout is reverse video and
// its end is SGR 27 (xterm's; a VT100's rmso is a whole reset).
void read_renditions(render::TerminalCapabilities& found) {
    const bool resets = is_rendition("sgr0", "") || is_rendition("sgr0", "0");
    found.has_bold = resets && is_rendition("bold", "1");
    found.has_blink = resets && is_rendition("blink", "5");
    found.has_reverse = resets && is_rendition("rev", "7");
    found.ends_bold_alone = false;
    found.ends_blink_alone = false;
    found.ends_reverse_alone =
        found.has_reverse && is_rendition("smso", "7") && is_rendition("rmso", "27");
}

// Which alternate screen the entry's smcup and rmcup enter and leave, once
// what they keep for things the program never changes is left aside: the
// window title saved and restored (xterm's), the scroll region reset
// (rxvt-unicode's). None where they are something else: an old terminal's
// smcup may set its keypad or its margins, never another screen.
std::optional<render::AlternateScreen> read_alternate_screen() {
    constexpr std::string_view Untouched[] = {"\x1b[22;0;0t", "\x1b[23;0;0t", "\x1b[r"};
    const std::string enter = string_without("smcup", Untouched);
    const std::string leave = string_without("rmcup", Untouched);
    for (const render::AlternateScreen form :
         {render::AlternateScreen::Mode1049, render::AlternateScreen::Mode47,
          render::AlternateScreen::Mode1047}) {
        const render::ModeSwitch screen = render::alternate_screen_switch(form);
        if (enter == screen.on && leave == screen.off) return form;
    }
    return std::nullopt;
}

// Terminals of xterm's family report the mouse, whatever their entry says
// (xterm-kitty has no kmous); the name is all that is known of them.
bool reports_mouse(std::string_view terminal) {
    return has_string("kmous") || terminal.starts_with("xterm");
}

// Direct colour is an extended capability, written as a flag by most
// entries (RGB, or tmux's Tc) and as a number or string by a few.
bool declares_direct_colour() {
    return has_flag("RGB") || has_flag("Tc") || tigetnum("RGB") > 0 || has_string("RGB");
}

// Only what the writer can use; the program writes its own sequences, so
// the entry says whether a feature exists, not how to spell it.
render::TerminalCapabilities read_loaded_entry(std::string_view terminal) {
    render::TerminalCapabilities found;
    // Without cup there is no placing text at a cell (dumb, glass ttys); a
    // cup that is no ANSI sequence means the terminal speaks another language.
    found.can_position_cursor = is_control_sequence("cup");
    // smcup: the user's screen comes back after the end, by the entry's own
    // sequences.
    const std::optional<render::AlternateScreen> alternate_screen = read_alternate_screen();
    found.has_alternate_screen = alternate_screen.has_value();
    if (alternate_screen) found.alternate_screen = *alternate_screen;
    // kmous: only then can a report another program left on come.
    found.reports_mouse = reports_mouse(terminal);
    // hpa: CHA moves within the row; a VT100 knows only cup and cuf.
    found.has_column_address = has_string("hpa");
    // bce: an erase fills with the current background, so erasing a run can
    // stand for writing blanks in colour.
    found.erase_uses_background = has_flag("bce");
    // ech: a run of cells erased in place, the cursor left where it was.
    found.has_erase_characters = has_string("ech");
    // rep: the last glyph written, repeated; a bar in a few bytes.
    found.has_repeat = has_string("rep");
    // An entry with 16 colours or more defines setab for colours 8 to 15 too;
    // one with 8 (linux, screen) shows them, if at all, only as blink.
    found.has_bright_backgrounds = tigetnum("colors") >= BrightColourCount;
    // Cs and Cr: the entry vouches that the terminal takes OSC 12 and 112
    // rather than printing them; without the way back, never set it.
    found.has_cursor_colour = has_string("Cs") && has_string("Cr");
    read_renditions(found);
    // No colours and no way to set one (a VT100): colour sequences would
    // only cost bytes, so the renditions it has stand in for them.
    if (declares_direct_colour()) {
        found.colours = render::ColourMode::TrueColour;
    } else if (tigetnum("colors") >= FixedPaletteCount) {
        found.colours = render::ColourMode::Palette256;
    } else if (tigetnum("colors") <= 0 && !has_string("setaf") && !has_string("setf")) {
        found.colours = render::ColourMode::Monochrome;
    }
    return found;
}

render::TerminalCapabilities read_entry(const char* terminal, int fd) {
    render::TerminalCapabilities found;
    // Taken out for the read and put back after: tests read several entries
    // in one process, and nothing else here holds one.
    TERMINAL* previous = set_curterm(nullptr);
    int status = 0;
    if (setupterm(terminal, fd, &status) == SetupSucceeded && status == EntryLoaded) {
        found = read_loaded_entry(terminal);
        // GNU screen's entries have smcup, but screen ignores it unless its
        // altscreen setting is on: the hand-back clears there too.
        found.may_ignore_alternate_screen = std::string_view(terminal).starts_with("screen");
    } else if (status == HardcopyTerminal) {
        found.can_position_cursor = false;
    }
    if (TERMINAL* loaded = set_curterm(previous); loaded != nullptr) del_curterm(loaded);
    return found;
}

bool names_direct_colour(std::string_view colorterm) {
    return colorterm == "truecolor" || colorterm == "24bit";
}

} // namespace

render::TerminalCapabilities terminal_capabilities(const char* terminal,
                                                   const ColourSettings& colours, int fd) {
    render::TerminalCapabilities found;
    if (terminal != nullptr && *terminal != '\0') found = read_entry(terminal, fd);
    if (colours.colorterm != nullptr && names_direct_colour(colours.colorterm))
        found.colours = render::ColourMode::TrueColour;
    // The theme's sixteen in place of the PC's values; a terminal without
    // colours keeps its renditions.
    const bool draws_pc_values = found.colours == render::ColourMode::TrueColour ||
                                 found.colours == render::ColourMode::Palette256;
    if (colours.palette != nullptr && colours.palette == ThemePalette && draws_pc_values)
        found.colours = render::ColourMode::Ansi16;
    // NO_COLOR set to anything but the empty text wins over every other source.
    if (colours.no_color != nullptr && *colours.no_color != '\0')
        found.colours = render::ColourMode::None;
    return found;
}

render::TerminalCapabilities read_terminal_capabilities(int fd) {
    return terminal_capabilities(std::getenv("TERM"),
                                 {.colorterm = std::getenv("COLORTERM"),
                                  .no_color = std::getenv("NO_COLOR"),
                                  .palette = std::getenv("CUPIDOMETRON_PALETTE")},
                                 fd);
}

} // namespace host::posix
