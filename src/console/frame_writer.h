#pragma once
// Grids to terminal bytes: escape sequences and UTF-8, no I/O.

#include "console/cursor_moves.h"
#include "console/glyph_encoding.h"
#include "console/terminal_capabilities.h"
#include "console/terminal_pen.h"
#include "console/text_screen.h"

#include <array>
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
    std::uint8_t cursor_colour = 7; // 0..15: the colour text typed at the mark takes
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
inline constexpr std::string_view HomeCursor = "\x1b[H";
inline constexpr std::string_view EraseToEndOfLine = "\x1b[K";
inline constexpr std::string_view BeginSynchronizedUpdate = "\x1b[?2026h";
inline constexpr std::string_view EndSynchronizedUpdate = "\x1b[?2026l";
inline constexpr std::string_view BracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view BracketedPasteOff = "\x1b[?2004l";
// OSC 12 with an X11 colour ("#rrggbb"), ended by BEL as terminfo's Cs is;
// OSC 112 gives the terminal's own cursor colour back.
inline constexpr std::string_view SetCursorColour = "\x1b]12;";
inline constexpr std::string_view EndOperatingSystemCommand = "\x07";
inline constexpr std::string_view ResetCursorColour = "\x1b]112\x07";
// Every way a terminal reports the mouse, off: press and release, with
// motion while a button is down, all motion, and the UTF-8, SGR and urxvt
// encodings of the reports.
inline constexpr std::string_view MouseReportingOff[] = {
    "\x1b[?1000l", "\x1b[?1002l", "\x1b[?1003l", "\x1b[?1005l", "\x1b[?1006l", "\x1b[?1015l"};
} // namespace sequence

// The bytes that take the terminal over, and the ones that hand it back.
std::string take_over_sequence(const TerminalCapabilities& capabilities = {});
std::string hand_back_sequence(const TerminalCapabilities& capabilities = {});
// Whether the frames give the cursor the colour of the text at it.
bool sets_cursor_colour(const TerminalCapabilities& capabilities);

// Remembers what the terminal shows and writes only the difference, in as
// few bytes as the terminal's capabilities allow.
class FrameWriter {
  public:
    // The window's size. The grid stands centred in a larger window; below
    // 23 x 80 (or while a row beyond the window holds a glyph) a notice
    // replaces it.
    void set_terminal_size(int rows, int columns);
    // What the terminal can do, and its character set; a change repaints all.
    void set_capabilities(const TerminalCapabilities& capabilities);
    void set_glyph_encoding(const GlyphEncoding& glyphs);
    // The terminal's contents are unknown (start, resize, resume): repaint all.
    void invalidate();
    // Appends to `out` the bytes that bring the terminal from the last frame
    // written to `next`; appends nothing when nothing changed.
    void write_frame(const Frame& next, std::string& out);
    // The border of a huge window is painted a bounded part per frame: while
    // some is left, another frame, even of the same grid, paints more.
    bool border_pending() const { return border_row_ != NoBorderRow; }

    // The most border bytes one frame adds, beyond the row it ends in.
    static constexpr std::size_t BorderBytesPerFrame = 256 * 1024;

  private:
    using Looks = std::array<Look, ScreenRows * ScreenColumns>;
    using RowSet = std::uint32_t; // bit r for row r
    static constexpr RowSet AllRows = ~RowSet{0};
    // What the terminal shows, as far as the writer knows.
    struct Shown {
        Looks looks{};
        Pen pen{};
        CursorPlace at{};
    };
    enum class ChunkKind { Write, Repeat, EraseCharacters, EraseLine };
    struct Chunk {
        ChunkKind kind = ChunkKind::Write;
        int last = 0; // the chunk's last column
        std::size_t cost = 0;
    };

    bool shows_notice(const Frame& next) const;
    int visible_rows() const;
    bool has_border() const;
    bool row_edge_is_last_column() const;
    bool erase_keeps_background() const;
    bool erase_leaves(const Look& blank) const;
    Look border_look() const;
    Look most_common_blank() const;
    Look clear_look() const;
    CursorPlace place_of(int row, int column) const;
    std::size_t glyph_length(const Look& look) const;
    void compute_looks(const Frame& next);
    void mark_cursor_cell(const Frame& next);

    void write_notice(std::string& out);
    void repaint(std::string& out);
    void paint_border_part(std::string& out);
    void paint_border_row(int row, std::string& out);
    void fill_span(int row, int first, int last, const Look& look, std::string& out);
    void clear_screen(const Look& fill, Shown& shown, std::string& out) const;
    void paint_rows_or_clear(std::string& out);
    void paint_rows(Shown& shown, RowSet rows, std::string& out) const;
    void paint_row(int row, Shown& shown, std::string& out) const;
    int next_change(int row, int column, const Shown& shown) const;
    bool rewrite_pays(int row, int column, const Shown& shown) const;
    int paint_chunk(int row, int column, Shown& shown, std::string& out) const;
    Chunk plain_chunk(int row, int column, int last, const Look& look, const Shown& shown) const;
    // Cells of one look from `first` to `end`; `last` the last that changed.
    struct Run {
        int first, last, end;
        bool gaps; // unchanged cells between first and last
    };
    Chunk choose_chunk(int row, const Run& run, const Look& look, const Shown& shown) const;
    void write_cells(int row, int first, int last, Shown& shown, std::string& out) const;
    void write_glyph(int row, int column, const Look& look, Shown& shown, std::string& out) const;
    void write_run(int row, int first, int last, const Look& look, Shown& shown,
                   std::string& out) const;
    void advance(Shown& shown, int column) const;
    void fill_looks(int row, int first, int last, const Look& look, Shown& shown) const;
    void show_cursor(const Frame& next, std::string& out);
    void set_cursor_visible(bool visible, std::string& out);
    void set_cursor_colour(std::uint8_t colour, std::string& out);

    TerminalCapabilities capabilities_{};
    const GlyphEncoding* glyphs_ = &GlyphEncoding::utf8();
    PenChanges pens_{ColourMode::Ansi16};
    LookTable looks_{TerminalCapabilities{}};
    CursorMoves moves_{TerminalCapabilities{}};
    Grid last_cells_{}; // the cells of the last frame written
    Looks next_{};
    RowSet dirty_rows_ = 0;
    Shown shown_{};
    bool shown_valid_ = false;
    bool notice_shown_ = false;
    int rows_ = ScreenRows;
    int columns_ = ScreenColumns;
    int row_offset_ = 0;
    int column_offset_ = 0;
    static constexpr int NoBorderRow = 0;
    int border_row_ = NoBorderRow; // the next terminal row of border to paint
    int cursor_visible_ = -1;      // -1 unknown
    int cursor_colour_ = -1;       // -1 unknown
    int cursor_cell_ = -1;         // the cell whose look carries the cursor's colour; -1 none
    std::string direct_;           // the two ways of painting a large change
    std::string cleared_;
};

} // namespace console
