#pragma once
// Grids to terminal bytes: escape sequences and UTF-8, no I/O.

#include "console/glyph_encoding.h"
#include "console/terminal_capabilities.h"
#include "console/text_screen.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// What one frame shows: the cells and the cursor mark.
struct Frame {
    Grid cells{};
    int cursor_row = 1;    // 1..25
    int cursor_column = 1; // 1..80 (a deferred wrap shows at column 80)
    bool cursor_shown = false;
    friend bool operator==(const Frame&, const Frame&) = default;
};

Frame frame_of(const TextScreen& screen);

// Escape sequences the writer and the terminal hand-over use.
namespace sequence {
inline constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view AutowrapOff = "\x1b[?7l";
inline constexpr std::string_view AutowrapOn = "\x1b[?7h";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view ResetAttributes = "\x1b[0m";
inline constexpr std::string_view ClearScreen = "\x1b[2J";
inline constexpr std::string_view BeginSynchronizedUpdate = "\x1b[?2026h";
inline constexpr std::string_view EndSynchronizedUpdate = "\x1b[?2026l";
} // namespace sequence

// The bytes that take the terminal over, and the ones that hand it back.
std::string take_over_sequence();
std::string hand_back_sequence();

// Remembers what the terminal shows and writes only the difference.
class FrameWriter {
  public:
    // The window's size; below 25 x 80 a notice replaces the grid.
    void set_terminal_size(int rows, int columns);
    // What the terminal can do, and its character set; a change repaints all.
    void set_capabilities(const TerminalCapabilities& capabilities);
    void set_glyph_encoding(const GlyphEncoding& glyphs);
    // The terminal's contents are unknown (start, resize, resume): repaint all.
    void invalidate();
    // Appends to `out` the bytes that bring the terminal from the last frame
    // written to `next`; appends nothing when nothing changed.
    void write_frame(const Frame& next, std::string& out);

  private:
    bool window_too_small() const;
    void forget_terminal_state();
    void begin_repaint(std::string& out);
    void write_notice(std::string& out);
    void write_cells(const Frame& next, bool all, std::string& out);
    void move_pen_to(int row, int column, std::string& out);
    void advance_pen();
    void set_pen_attribute(CellAttribute attribute, std::string& out);
    void set_cursor_visible(bool visible, std::string& out);

    TerminalCapabilities capabilities_{};
    const GlyphEncoding* glyphs_ = &GlyphEncoding::utf8();
    Frame shown_{};
    bool shown_valid_ = false;
    bool notice_shown_ = false;
    int rows_ = ScreenRows;
    int columns_ = ScreenColumns;
    // What the terminal is known to show: -1 unknown.
    int pen_attribute_ = -1;
    int pen_row_ = -1;
    int pen_column_ = -1;
    int cursor_visible_ = -1;
};

} // namespace console
