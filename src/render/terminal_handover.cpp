#include "render/terminal_handover.h"

#include "render/control_sequence.h"
#include "render/look.h"

#include <string_view>

namespace render {

namespace {

constexpr ModeSwitch ModesWhileRunning[] = {
    // Without autowrap, a glyph in the bottom right cell cannot scroll the
    // terminal, and the last column never moves the cursor to the next row.
    {sequence::AutowrapOff, sequence::AutowrapOn},
    {sequence::HideCursor, sequence::ShowCursor},
    // A paste comes marked, so that one still arriving at the end can be
    // read to its end and dropped instead of running in the shell.
    {sequence::BracketedPasteOn, sequence::BracketedPasteOff},
};

} // namespace

ModeSwitch alternate_screen_switch(AlternateScreen form) {
    switch (form) {
    case AlternateScreen::Mode47:
        return {sequence::EnterAlternateScreen47, sequence::LeaveAlternateScreen47};
    case AlternateScreen::Mode1047:
        return {sequence::EnterAlternateScreen1047, sequence::LeaveAlternateScreen1047};
    case AlternateScreen::Mode1049: break;
    }
    return {sequence::EnterAlternateScreen, sequence::LeaveAlternateScreen};
}

std::string take_over_sequence(const TerminalCapabilities& capabilities) {
    std::string out;
    if (capabilities.has_alternate_screen)
        out += alternate_screen_switch(capabilities.alternate_screen).on;
    for (const ModeSwitch& mode : ModesWhileRunning)
        out += mode.on;
    // Left on by another program, a click would arrive as bytes that some
    // terminals' keys also send; a terminal with no mouse sends none. One
    // sequence for all: a terminal that reads only its first parameter
    // still stops every report at 1000's reset.
    if (capabilities.reports_mouse)
        append_private_modes(sequence::MouseReportingModes, sequence::ResetModeFinal, out);
    // No clear here: the first frame clears, in the colour the grid needs.
    return out;
}

std::string hand_back_sequence(const TerminalCapabilities& capabilities,
                               const ChangedWhileRunning& changed) {
    std::string out;
    // A frame cut short (a crash, an ending signal) must not leave the
    // terminal holding back its display; a terminal that never said it knows
    // the mode was never asked to.
    if (changed.synchronized_update) out += sequence::EndSynchronizedUpdate;
    out += sequence::ResetAttributes;
    // A terminal without an alternate screen is left clean, not holding the
    // last frame; leaving the alternate screen brings the user's back.
    if (!capabilities.has_alternate_screen || capabilities.may_ignore_alternate_screen) {
        out += sequence::ClearScreen;
        out += sequence::HomeCursor;
    }
    for (const ModeSwitch& mode : ModesWhileRunning)
        out += mode.off;
    if (changed.cursor_colour && capabilities.has_cursor_colour) {
        out += sequence::ResetCursorColour;
    } else if (changed.cursor_colour && !changed.reported_cursor_colour.empty()) {
        out += sequence::SetCursorColour;
        out += changed.reported_cursor_colour;
        out += sequence::EndOperatingSystemCommand;
    }
    if (capabilities.has_alternate_screen)
        out += alternate_screen_switch(capabilities.alternate_screen).off;
    return out;
}

namespace {
bool shows_pc_values(const TerminalCapabilities& capabilities) {
    return capabilities.colours == ColourMode::TrueColour ||
           capabilities.colours == ColourMode::Palette256;
}
} // namespace

// Only where the entry vouches for OSC 12 and the way back (Cs, Cr), or the
// terminal answered the question, which shows it takes OSC 12. The colour
// set is the PC's own value, so only where the text has those too: with the
// theme's colours (or none) the cursor is left as the theme has it.
bool sets_cursor_colour(const TerminalCapabilities& capabilities) {
    const bool way_back = capabilities.has_cursor_colour || capabilities.cursor_colour_reported;
    return way_back && shows_pc_values(capabilities);
}

// Only terminals of 256 colours or more: they all read an OSC they do not
// know as one and drop it (an older one might print the question).
bool asks_cursor_colour(const TerminalCapabilities& capabilities) {
    return capabilities.reads_answers && !capabilities.has_cursor_colour &&
           shows_pc_values(capabilities);
}

} // namespace render
