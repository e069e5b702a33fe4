#pragma once
// The bytes that take the terminal over, and the ones that hand it back.

#include "render/terminal_capabilities.h"

#include <string>
#include <string_view>

namespace render {

// A mode the program sets for as long as it holds the terminal, and its undo.
struct ModeSwitch {
    std::string_view on;
    std::string_view off;
};

// The alternate screen of that form, entered and left.
ModeSwitch alternate_screen_switch(AlternateScreen form);

// What the frames may have changed on the terminal beyond the take-over's
// modes: the hand-back undoes it only where it was so.
struct ChangedWhileRunning {
    bool synchronized_update = false; // the terminal said it knows the mode
    bool cursor_colour = false;       // a frame gave the cursor a colour
    // Where the terminal has no way back to its own colour (no Cr): the one
    // it reported, set again.
    std::string_view reported_cursor_colour{};
};

std::string take_over_sequence(const TerminalCapabilities& capabilities = {});
std::string hand_back_sequence(const TerminalCapabilities& capabilities = {},
                               const ChangedWhileRunning& changed = {});
// Whether the frames give the cursor the colour of the text at it.
bool sets_cursor_colour(const TerminalCapabilities& capabilities);
// Whether the terminal is asked for its cursor's colour, to set it and give
// it back where the entry has no way back (rxvt-unicode takes OSC 12, not 112).
bool asks_cursor_colour(const TerminalCapabilities& capabilities);

} // namespace render
