#pragma once
// Every escape sequence the program sends, in one place, and the building of
// the ones that take numbers: CSI, decimal parameters, their lengths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

inline constexpr std::string_view ControlSequenceIntroducer = "\x1b[";

namespace sequence {
inline constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
// ESC 7 (DECSC), then mode 47; its way back clears the other screen first
// (it keeps its cells), leaves it, and puts the cursor back (ESC 8, DECRC).
inline constexpr std::string_view EnterAlternateScreen47 = "\x1b"
                                                           "7\x1b[?47h";
inline constexpr std::string_view LeaveAlternateScreen47 = "\x1b[2J\x1b[?47l\x1b"
                                                           "8";
// Mode 1048 saves and restores the cursor; leaving 1047 clears the screen left.
inline constexpr std::string_view EnterAlternateScreen1047 = "\x1b[?1048h\x1b[?1047h";
inline constexpr std::string_view LeaveAlternateScreen1047 = "\x1b[?1047l\x1b[?1048l";
inline constexpr std::string_view AutowrapOff = "\x1b[?7l";
inline constexpr std::string_view AutowrapOn = "\x1b[?7h";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view ResetAttributes = "\x1b[m"; // its parameter 0 left out
inline constexpr std::string_view ClearScreen = "\x1b[2J";
inline constexpr std::string_view HomeCursor = "\x1b[H";
inline constexpr std::string_view EraseToEndOfLine = "\x1b[K";
inline constexpr std::string_view BeginSynchronizedUpdate = "\x1b[?2026h";
inline constexpr std::string_view EndSynchronizedUpdate = "\x1b[?2026l";
inline constexpr std::string_view BracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view BracketedPasteOff = "\x1b[?2004l";
// DEC private modes set (DECSET) or reset (DECRST) several in one sequence:
// CSI ? mode ; mode ... final. Some terminals read only the first.
inline constexpr std::string_view PrivateModeIntroducer = "\x1b[?";
inline constexpr char SetModeFinal = 'h';
inline constexpr char ResetModeFinal = 'l';
// OSC 12 with an X11 colour ("#rrggbb"), ended by BEL as terminfo's Cs is;
// OSC 112 gives the terminal's own cursor colour back.
inline constexpr std::string_view SetCursorColour = "\x1b]12;";
inline constexpr std::string_view EndOperatingSystemCommand = "\x07";
inline constexpr std::string_view ResetCursorColour = "\x1b]112\x07";
// The cursor's colour asked for; the answer (OSC 12 ; colour) comes with
// the keys. BEL, not ST: rxvt-unicode answers an ST with a raw 0x9C.
inline constexpr std::string_view CursorColourQuery = "\x1b]12;?\x07";
// Every mode that makes a terminal report the mouse: press and release, with
// motion while a button is down, all motion, and X10's presses. The
// encodings (1005, 1006, 1015) only shape reports, which these leave none of.
inline constexpr std::uint16_t MouseReportingModes[] = {1000, 1002, 1003, 9};
// Whether the terminal knows synchronized update (DECRQM); it answers with
// a mode report (DECRPM) that comes with the keys.
inline constexpr std::uint16_t SynchronizedUpdateMode = 2026;
inline constexpr std::string_view SynchronizedUpdateQuery = "\x1b[?2026$p";

// The final bytes of the sequences that take numbers.
inline constexpr char CursorPositionFinal = 'H';         // CUP
inline constexpr char CursorColumnFinal = 'G';           // CHA
inline constexpr char CursorForwardFinal = 'C';          // CUF
inline constexpr char CursorBackFinal = 'D';             // CUB
inline constexpr char RepeatFinal = 'b';                 // REP
inline constexpr char EraseCharactersFinal = 'X';        // ECH
inline constexpr char SelectGraphicRenditionFinal = 'm'; // SGR
inline constexpr char ParameterSeparator = ';';
} // namespace sequence

inline std::size_t decimal_length(int value) {
    std::size_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

inline void append_decimal(int value, std::string& out) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        out += digits[--count];
}

// CSI ? mode ; mode ... final, for every mode in `modes`.
template <std::size_t Count>
void append_private_modes(const std::uint16_t (&modes)[Count], char final, std::string& out) {
    out += sequence::PrivateModeIntroducer;
    for (std::size_t i = 0; i < Count; ++i) {
        if (i > 0) out += sequence::ParameterSeparator;
        append_decimal(modes[i], out);
    }
    out += final;
}

// A count of 1 is every counted sequence's default: the cursor moves leave
// it out, the erase and repeat sequences write it.
enum class CountOfOne { Written, LeftOut };

// CSI count final.
inline std::size_t counted_sequence_length(int count, CountOfOne one = CountOfOne::Written) {
    const bool left_out = count == 1 && one == CountOfOne::LeftOut;
    return ControlSequenceIntroducer.size() + (left_out ? 0 : decimal_length(count)) + 1;
}

inline void append_counted_sequence(int count, char final, std::string& out,
                                    CountOfOne one = CountOfOne::Written) {
    out += ControlSequenceIntroducer;
    if (count != 1 || one == CountOfOne::Written) append_decimal(count, out);
    out += final;
}

} // namespace render
