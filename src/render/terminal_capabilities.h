#pragma once
// What the user's terminal can do, as far as the frame writer and the
// start-up need to know. A host reads it once at start-up; the writer only asks.

namespace render {

enum class ColourMode {
    Ansi16,     // the sixteen ANSI colours, shown as the terminal's theme has them
    TrueColour, // 24-bit colour: the PC palette's own values
    Palette256, // the 256-colour palette's cube and grey ramp: the PC values, nearly
    None,       // NO_COLOR: the terminal's default colours only
    Monochrome, // no colours in the terminfo entry: bright text bold, coloured fields reversed
};

// The ways terminals keep a screen apart for a full-screen program, as
// their entries name them (smcup, rmcup).
enum class AlternateScreen {
    Mode1049, // the cursor saved and the other screen cleared in one (xterm, most today)
    Mode47,   // the cursor saved apart (ESC 7); the screen cleared before it is left
    Mode1047, // the cursor saved by mode 1048; the screen cleared as it is left
};

struct TerminalCapabilities {
    bool can_position_cursor = true;          // without it there is no full-screen program
    bool has_alternate_screen = true;         // the user's screen comes back after the end
    bool may_ignore_alternate_screen = false; // GNU screen's is off by default
    AlternateScreen alternate_screen = AlternateScreen::Mode1049; // where it has one
    // It may report the mouse: the entry has mouse keys (kmous), or is one of
    // xterm's family, or the terminal is unknown.
    bool reports_mouse = true;
    bool has_column_address = true;       // CHA, a move within the row (hpa; not on a VT100)
    bool erase_uses_background = false;   // erased cells take the current background (bce)
    bool has_erase_characters = false;    // ECH
    bool has_repeat = false;              // REP
    bool has_bright_backgrounds = false;  // colours 8 to 15 can be backgrounds
    bool has_synchronized_update = false; // only once the terminal said it knows the mode
    // Renditions: bold and reverse stand in for colours on a monochrome
    // terminal; blink is the PC's own. Each is SGR 1, 5 or 7.
    bool has_bold = true;    // bold
    bool has_blink = true;   // blink
    bool has_reverse = true; // rev
    // Whether one rendition can be ended alone (SGR 22, 25, 27); where not,
    // a reset (sgr0) ends it and what stays is set again.
    bool ends_bold_alone = true;
    bool ends_blink_alone = true;
    bool ends_reverse_alone = true;
    bool has_cursor_colour = false; // the cursor's colour can be set and given back
    // The terminal told its cursor's colour (OSC 12 ; ?), which the hand-back
    // sets again: only once it has answered.
    bool cursor_colour_reported = false;
    // The terminal's answers to queries come back as bytes the program reads
    // apart from typing; where they would come as key presses (the Windows
    // console's key records), nothing is asked.
    bool reads_answers = true;
    ColourMode colours = ColourMode::Ansi16;
    friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

} // namespace render
