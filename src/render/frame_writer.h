#pragma once
// Frames to terminal bytes: the fewest that bring the terminal from what it
// shows to the next frame.
//
// The renderer turns the machine's grids into terminal bytes, and terminal
// bytes into keys: it may use the machine and itself, never a host. It does
// no I/O.

#include "machine/text_grid.h"
#include "render/cursor_moves.h"
#include "render/frame.h"
#include "render/glyph_encoding.h"
#include "render/look.h"
#include "render/terminal_capabilities.h"
#include "render/terminal_pen.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace render {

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
    // The take-over just hid the cursor: the next frame need not hide it again.
    void assume_cursor_hidden();
    // Appends to `out` the bytes that bring the terminal from the last frame
    // written to `next`; appends nothing when nothing changed.
    void write_frame(const Frame& next, std::string& out);
    // The border of a huge window is painted a bounded part per frame: while
    // some is left, another frame, even of the same grid, paints more.
    bool border_pending() const { return border_row_ != NoBorderRow; }
    // Whether a frame gave the cursor a colour since the last call.
    bool take_cursor_colour_sent() { return std::exchange(cursor_colour_sent_, false); }

    // The most border bytes one frame adds, beyond the row it ends in.
    static constexpr std::size_t BorderBytesPerFrame = 256 * 1024;

  private:
    using Looks = std::array<Look, machine::ScreenRows * machine::ScreenColumns>;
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
    bool draws_cursor() const;
    Look drawn_cursor(const Look& under, std::uint8_t colour) const;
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
    PenChanges pens_{TerminalCapabilities{}};
    LookTable looks_{TerminalCapabilities{}};
    CursorMoves moves_{TerminalCapabilities{}};
    machine::Grid last_cells_{}; // the cells of the last frame written
    Looks next_{};
    RowSet dirty_rows_ = 0;
    Shown shown_{};
    bool shown_valid_ = false;
    bool notice_shown_ = false;
    int rows_ = machine::ScreenRows;
    int columns_ = machine::ScreenColumns;
    int row_offset_ = 0;
    int column_offset_ = 0;
    static constexpr int NoBorderRow = 0;
    int border_row_ = NoBorderRow; // the next terminal row of border to paint
    int cursor_visible_ = -1;      // -1 unknown
    int cursor_colour_ = -1;       // -1 unknown
    bool cursor_colour_sent_ = false;
    int cursor_cell_ = -1; // the cell whose look carries the cursor's colour; -1 none
    std::string direct_;   // the two ways of painting a large change
    std::string cleared_;
};

} // namespace render
