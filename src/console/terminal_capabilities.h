#pragma once
// What the user's terminal can do, as far as the frame writer and the
// start-up need to know. Read once at start-up; the writer only asks.

namespace console {

enum class ColourMode {
    Ansi16,     // the sixteen ANSI colours, shown as the terminal's theme has them
    TrueColour, // 24-bit colour: the PC palette's own values
    None,       // NO_COLOR: the terminal's default colours only
};

struct TerminalCapabilities {
    bool can_position_cursor = true;      // without it there is no full-screen program
    bool has_alternate_screen = true;     // the user's screen comes back after the end
    bool erase_uses_background = false;   // erased cells take the current background (bce)
    bool has_erase_characters = false;    // ECH
    bool has_repeat = false;              // REP
    bool has_bright_backgrounds = false;  // colours 8 to 15 can be backgrounds
    bool has_synchronized_update = false; // only once the terminal said it knows the mode
    ColourMode colours = ColourMode::Ansi16;
    friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

} // namespace console
