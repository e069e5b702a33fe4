#pragma once
// A real terminal emulator (libvterm) that tests feed bytes and read cell by cell.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// The entries of the 256-colour palette's cube and grey ramp nearest the PC
// colours, in the PC's order (blue #0000AA as 19, #0000AF).
inline constexpr std::array<int, 16> PcColourIn256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                                      240, 63, 83, 87, 203, 207, 227, 231};

// One mode a DECSET or DECRST changed, and where in the bytes it came; a
// sequence with several parameters gives one change for each.
struct PrivateModeChange {
    int mode;
    bool set;
    std::size_t at; // offset of the sequence's ESC in the bytes fed
};

struct ScreenCell {
    char32_t glyph = U' ';     // an empty cell reads as a blank
    int foreground = -1;       // PC palette number 0..15; -1 the terminal's default
    int background = -1;       // PC palette number 0..7 (or 8..15 if bright); -1 default
    int foreground_index = -1; // the palette entry 0..255 held; -1 default or 24-bit
    int background_index = -1;
    int foreground_rgb = -1; // 0xRRGGBB for a 24-bit colour (foreground is then -2)
    int background_rgb = -1;
    bool blink = false;
    bool bold = false;
    bool reverse = false;
};

// How the terminal reads the bytes it gets: UTF-8, or one ISO-8859-1
// character per byte, as a terminal in a Latin-1 locale does.
enum class Charset { Utf8, Latin1 };

class VirtualTerminal {
  public:
    explicit VirtualTerminal(int rows = 25, int columns = 80, Charset charset = Charset::Utf8);
    ~VirtualTerminal();
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    ScreenCell cell(int row, int column) const; // 1-based
    std::string row_text(int row) const;        // UTF-8 of the row's glyphs, trailing blanks kept
    int cursor_row() const;                     // 1-based
    int cursor_column() const;                  // 1-based
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_screen_; }
    // libvterm's mouse reporting state: 0 off, else what it reports.
    int mouse_reporting() const { return mouse_reporting_; }
    // Every DEC private mode change in the bytes fed, parameter by parameter,
    // for modes libvterm keeps to itself (autowrap, bracketed paste).
    std::vector<PrivateModeChange> private_mode_changes() const;
    // The state the last change gave `mode`; none if no change named it.
    std::optional<bool> private_mode(int mode) const;
    // The colour OSC 12 last gave the cursor, as written ("#aa5500"); empty
    // while the cursor has the terminal's own colour (at the start, after OSC 112).
    const std::string& cursor_colour() const { return cursor_colour_; }
    // Every byte fed so far, for checks on modes libvterm does not report.
    const std::string& received() const { return received_; }

  private:
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_;
    int columns_;
    Charset charset_;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
    int mouse_reporting_ = 0;
    std::string cursor_colour_;
    std::string received_;
    friend struct VirtualTerminalCallbacks;
};

// A full block in PC colour `colour` as the user sees it: the block glyph,
// or a blank on that colour, which the program draws where it can.
bool shows_full_block(const ScreenCell& cell, int colour);

// UTF-8 of one character, for comparing with row_text().
std::string utf8(char32_t character);

} // namespace e2e
