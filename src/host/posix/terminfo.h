#pragma once
// What the user's terminal can do, read from its terminfo entry and the
// environment's colour settings.

#include "render/terminal_capabilities.h"

namespace host::posix {

// The environment's colour settings, as their raw values (nullptr: unset).
struct ColourSettings {
    const char* colorterm = nullptr; // COLORTERM
    const char* no_color = nullptr;  // NO_COLOR
    const char* palette = nullptr;   // CUPIDOMETRON_PALETTE
};

// From the terminfo entry of `terminal` (the TERM value; nullptr or empty
// when unset) and the colour settings. A palette setting of "terminal" keeps
// the theme's sixteen colours wherever colours are drawn. An unset or unknown terminal gets the
// defaults above: the ANSI set that terminals in use today understand.
// Never prints and never ends the process; `fd` is only looked at, never changed.
render::TerminalCapabilities terminal_capabilities(const char* terminal,
                                                   const ColourSettings& colours = {}, int fd = -1);

// The user's terminal, from TERM, COLORTERM, NO_COLOR and CUPIDOMETRON_PALETTE;
// `fd` is its output.
render::TerminalCapabilities read_terminal_capabilities(int fd);

} // namespace host::posix
