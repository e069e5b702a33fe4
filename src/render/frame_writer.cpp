#include "render/frame_writer.h"

#include "render/control_sequence.h"
#include "render/terminal_handover.h"
#include "render/window_layout.h"

#include <algorithm>
#include <cstring>

namespace render {
namespace {

using sequence::EraseCharactersFinal;
using sequence::RepeatFinal;

// A move within a row never takes more bytes than rewriting this many cells.
constexpr int MostRewrittenCells = 6;
// CUF with its count left out: no move forward within a row is shorter.
constexpr std::size_t ShortestForwardMove = 3;
// Below this many changed cells, clearing the whole screen cannot pay.
constexpr int LeastCellsForClear = 200;

std::size_t index_of(int row, int column) {
    return static_cast<std::size_t>((row - 1) * machine::ScreenColumns + (column - 1));
}

} // namespace

void FrameWriter::set_terminal_size(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    const WindowLayout layout = window_layout(rows, columns);
    row_offset_ = layout.row_offset;
    column_offset_ = layout.column_offset;
    invalidate();
}

void FrameWriter::set_capabilities(const TerminalCapabilities& capabilities) {
    if (capabilities == capabilities_) return;
    // Synchronized update changes how frames are framed, not what they show:
    // learning of it (the terminal's answer comes late) costs no repaint.
    TerminalCapabilities framing_aside = capabilities;
    framing_aside.has_synchronized_update = capabilities_.has_synchronized_update;
    // Nor does learning the cursor's colour: the next cursor shown takes one.
    framing_aside.cursor_colour_reported = capabilities_.cursor_colour_reported;
    const bool same_screen = framing_aside == capabilities_;
    capabilities_ = capabilities;
    if (same_screen) return;
    pens_ = PenChanges(capabilities);
    looks_ = LookTable(capabilities);
    moves_ = CursorMoves(capabilities);
    invalidate();
}

void FrameWriter::set_glyph_encoding(const GlyphEncoding& glyphs) {
    glyphs_ = &glyphs;
    invalidate();
}

void FrameWriter::invalidate() {
    shown_valid_ = false;
    border_row_ = NoBorderRow;
    notice_shown_ = false;
    cursor_visible_ = -1;
    cursor_colour_ = -1;
}

void FrameWriter::assume_cursor_hidden() {
    cursor_visible_ = 0;
}

void FrameWriter::write_frame(const Frame& next, std::string& out) {
    const std::size_t start = out.size();
    const bool synchronized = capabilities_.has_synchronized_update;
    if (synchronized) out += sequence::BeginSynchronizedUpdate;
    const std::size_t body = out.size();

    if (shows_notice(next)) {
        if (!notice_shown_) write_notice(out);
    } else {
        if (!next.cursor_shown || next.cursor_row > visible_rows()) set_cursor_visible(false, out);
        compute_looks(next);
        if (shown_valid_) {
            paint_rows_or_clear(out);
        } else {
            repaint(out);
            paint_rows(shown_, AllRows, out);
        }
        paint_border_part(out);
        show_cursor(next, out);
        shown_valid_ = true;
    }

    if (out.size() == body)
        out.resize(start);
    else if (synchronized)
        out += sequence::EndSynchronizedUpdate;
}

bool FrameWriter::shows_notice(const Frame& next) const {
    return render::shows_notice(rows_, columns_, next);
}

int FrameWriter::visible_rows() const {
    return std::min(rows_, machine::ScreenRows);
}

bool FrameWriter::has_border() const {
    return rows_ > machine::ScreenRows || columns_ > machine::ScreenColumns;
}

bool FrameWriter::row_edge_is_last_column() const {
    return column_offset_ + machine::ScreenColumns == columns_;
}

// Without colours every cell has the terminal's own background, which is
// what an erase leaves; with colours only a bce terminal erases in colour.
bool FrameWriter::erase_keeps_background() const {
    return capabilities_.erase_uses_background || !shows_colours(capabilities_.colours);
}

// An erase never leaves reversed blanks: those are written.
bool FrameWriter::erase_leaves(const Look& blank) const {
    return erase_keeps_background() &&
           (capabilities_.colours != ColourMode::Monochrome || blank.background == DefaultColour);
}

// Around the grid the terminal shows the PC's border colour, black.
Look FrameWriter::border_look() const {
    return blank_on(shows_colours(capabilities_.colours) ? 0 : DefaultColour);
}

CursorPlace FrameWriter::place_of(int row, int column) const {
    return {row_offset_ + row, column_offset_ + column};
}

// Only rows whose cells changed since the last frame can differ from what
// the terminal shows, unless the terminal's contents are unknown.
void FrameWriter::compute_looks(const Frame& next) {
    dirty_rows_ = 0;
    for (int row = 1; row <= machine::ScreenRows; ++row) {
        const std::size_t first = index_of(row, 1);
        if (shown_valid_ && std::memcmp(&next.cells[first], &last_cells_[first],
                                        machine::ScreenColumns * sizeof(machine::Cell)) == 0)
            continue;
        dirty_rows_ |= RowSet{1} << row;
        for (std::size_t i = first; i < first + machine::ScreenColumns; ++i)
            next_[i] = looks_.of(next.cells[i]);
    }
    mark_cursor_cell(next);
    last_cells_ = next.cells;
}

// Where the cursor can take no colour of ours, the terminal draws its own in
// its theme's colours, which can vanish on the screen's black (rxvt-unicode
// draws it in its text colour, black in its default theme). There the
// program draws the cursor itself and keeps the terminal's hidden.
bool FrameWriter::draws_cursor() const {
    return shows_colours(capabilities_.colours) && !sets_cursor_colour(capabilities_);
}

// The cell under a drawn cursor in the typed text's colour, reversed: a
// blank is a block of that colour (as a blank on it where the terminal shows
// the colour as a background), a glyph shows in the cell's background on it.
Look FrameWriter::drawn_cursor(const Look& under, std::uint8_t colour) const {
    const bool as_background = shows_as_background(colour, capabilities_);
    if (!as_background) return Look{FullBlock, colour, under.background, false};
    if (under.is_blank()) return blank_on(colour);
    return Look{under.glyph, under.background, colour, false};
}

// A terminal that draws its cursor by reversing the cell shows the cell's
// foreground as the block: a blank left in the theme's foreground (black
// on a light theme) would hide the cursor on the screen's black. So the
// blank under a shown cursor is written in the colour typed there, or the
// cursor drawn.
void FrameWriter::mark_cursor_cell(const Frame& next) {
    int marked = -1;
    if (next.cursor_shown && next.cursor_row <= visible_rows() &&
        shows_colours(capabilities_.colours))
        marked = static_cast<int>(index_of(next.cursor_row, next.cursor_column));
    if (cursor_cell_ >= 0 && cursor_cell_ != marked) {
        const auto cell = static_cast<std::size_t>(cursor_cell_);
        next_[cell] = looks_.of(next.cells[cell]);
        dirty_rows_ |= RowSet{1} << (cursor_cell_ / machine::ScreenColumns + 1);
    }
    cursor_cell_ = marked;
    if (marked < 0) return;
    const auto cell = static_cast<std::size_t>(marked);
    Look look = looks_.of(next.cells[cell]);
    if (draws_cursor())
        look = drawn_cursor(look, next.cursor_colour);
    else if (look.is_blank())
        look = Look{' ', next.cursor_colour, look.background, false};
    if (next_[cell] == look) return;
    next_[cell] = look;
    dirty_rows_ |= RowSet{1} << next.cursor_row;
}

std::size_t FrameWriter::glyph_length(const Look& look) const {
    return look.is_blank() ? 1 : glyphs_->bytes(look.glyph).size();
}

Look FrameWriter::most_common_blank() const {
    std::array<int, DefaultColour + 1> counts{};
    const std::size_t cells = static_cast<std::size_t>(visible_rows() * machine::ScreenColumns);
    for (std::size_t i = 0; i < cells; ++i)
        if (next_[i].is_blank()) ++counts[next_[i].background];
    const auto most = std::max_element(counts.begin(), counts.end());
    return blank_on(static_cast<std::uint8_t>(most - counts.begin()));
}

// The look an erase of the whole screen should leave: the border's, where
// the window shows one, else the most common blank.
Look FrameWriter::clear_look() const {
    if (capabilities_.colours == ColourMode::Monochrome) return blank_on(DefaultColour);
    return has_border() ? border_look() : most_common_blank();
}

void FrameWriter::clear_screen(const Look& fill, Shown& shown, std::string& out) const {
    pens_.append(shown.pen, fill, out);
    out += sequence::ClearScreen;
    shown.looks.fill(erase_keeps_background() ? blank_on(shown.pen.background)
                                              : blank_on(DefaultColour));
    // Some terminals home the cursor on a clear.
    shown.at = {};
}

void FrameWriter::repaint(std::string& out) {
    notice_shown_ = false;
    shown_.pen = Pen{};
    shown_.at = {};
    const Look fill = erase_keeps_background() ? clear_look() : blank_on(DefaultColour);
    clear_screen(fill, shown_, out);
    // Where an erase cannot leave the border's colour, it is written out, the
    // grid first.
    border_row_ = has_border() && !erase_keeps_background() ? 1 : NoBorderRow;
}

// Whole rows, until the frame has its share: a window of any size costs a
// bounded amount of memory and time per frame.
void FrameWriter::paint_border_part(std::string& out) {
    if (!border_pending()) return;
    set_cursor_visible(false, out);
    const std::size_t share_end = out.size() + BorderBytesPerFrame;
    while (border_row_ <= rows_ && out.size() < share_end)
        paint_border_row(border_row_++, out);
    if (border_row_ > rows_) border_row_ = NoBorderRow;
}

void FrameWriter::paint_border_row(int row, std::string& out) {
    const Look border = border_look();
    if (row <= row_offset_ || row > row_offset_ + visible_rows()) {
        fill_span(row, 1, columns_, border, out);
    } else {
        fill_span(row, 1, column_offset_, border, out);
        fill_span(row, column_offset_ + machine::ScreenColumns + 1, columns_, border, out);
    }
}

// Blanks from `first` to `last`, terminal columns, outside the grid.
void FrameWriter::fill_span(int row, int first, int last, const Look& look, std::string& out) {
    if (first > last) return;
    moves_.append(shown_.at, {row, first}, out);
    pens_.append(shown_.pen, look, out);
    const int count = last - first + 1;
    out += ' ';
    if (capabilities_.has_repeat && count > 1 &&
        counted_sequence_length(count - 1) < static_cast<std::size_t>(count - 1))
        append_counted_sequence(count - 1, RepeatFinal, out);
    else
        out.append(static_cast<std::size_t>(count - 1), ' ');
    shown_.at.column = last == columns_ ? UnknownPlace : last + 1;
}

void FrameWriter::paint_rows_or_clear(std::string& out) {
    if (dirty_rows_ == 0) return;
    int changed = 0;
    for (int row = 1; row <= visible_rows(); ++row) {
        if ((dirty_rows_ & (RowSet{1} << row)) == 0) continue;
        for (std::size_t i = index_of(row, 1); i < index_of(row, 1) + machine::ScreenColumns; ++i)
            if (next_[i] != shown_.looks[i]) ++changed;
    }
    if (!erase_keeps_background() || changed < LeastCellsForClear) {
        paint_rows(shown_, dirty_rows_, out);
        return;
    }
    // Both ways, and the shorter goes out.
    direct_.clear();
    Shown direct = shown_;
    paint_rows(direct, dirty_rows_, direct_);
    cleared_.clear();
    Shown cleared = shown_;
    clear_screen(clear_look(), cleared, cleared_);
    paint_rows(cleared, AllRows, cleared_);
    const bool clear = cleared_.size() < direct_.size();
    out += clear ? cleared_ : direct_;
    shown_ = clear ? cleared : direct;
}

void FrameWriter::paint_rows(Shown& shown, RowSet rows, std::string& out) const {
    for (int row = 1; row <= visible_rows(); ++row)
        if ((rows & (RowSet{1} << row)) != 0) paint_row(row, shown, out);
}

int FrameWriter::next_change(int row, int column, const Shown& shown) const {
    const Look* want = &next_[index_of(row, 1)];
    const Look* have = &shown.looks[index_of(row, 1)];
    while (column <= machine::ScreenColumns && want[column - 1] == have[column - 1])
        ++column;
    return column;
}

void FrameWriter::paint_row(int row, Shown& shown, std::string& out) const {
    int column = next_change(row, 1, shown);
    while (column <= machine::ScreenColumns) {
        if (rewrite_pays(row, column, shown)) {
            const int from = shown.at.column - column_offset_;
            write_cells(row, from, column - 1, shown, out);
        }
        column = paint_chunk(row, column, shown, out);
        column = next_change(row, column, shown);
    }
}

// Whether writing the unchanged cells between the cursor and `column` again
// is no longer than moving over them.
bool FrameWriter::rewrite_pays(int row, int column, const Shown& shown) const {
    const CursorPlace target = place_of(row, column);
    if (shown.at.row != target.row || shown.at.column == UnknownPlace) return false;
    const int from = shown.at.column - column_offset_;
    // Only cells of the grid are known well enough to be written again.
    if (from < 1 || from >= column || column - from > MostRewrittenCells) return false;
    const Look& first_change = next_[index_of(row, column)];
    Pen pen = shown.pen;
    std::size_t rewrite = 0;
    for (int c = from; c < column; ++c) {
        const Look& look = next_[index_of(row, c)];
        rewrite += pens_.length(pen, look) + glyph_length(look);
        pens_.simulate(pen, look);
    }
    rewrite += pens_.length(pen, first_change);
    const std::size_t move =
        moves_.length(shown.at, target) + pens_.length(shown.pen, first_change);
    return rewrite <= move;
}

void FrameWriter::write_cells(int row, int first, int last, Shown& shown, std::string& out) const {
    for (int column = first; column <= last; ++column) {
        const Look& look = next_[index_of(row, column)];
        pens_.append(shown.pen, look, out);
        write_glyph(row, column, look, shown, out);
    }
}

void FrameWriter::write_glyph(int row, int column, const Look& look, Shown& shown,
                              std::string& out) const {
    if (look.is_blank())
        out += ' ';
    else
        out += glyphs_->bytes(look.glyph);
    shown.looks[index_of(row, column)] = look;
    advance(shown, column);
}

// The same look from `first` to `last`, written out cell by cell.
void FrameWriter::write_run(int row, int first, int last, const Look& look, Shown& shown,
                            std::string& out) const {
    const auto count = static_cast<std::size_t>(last - first + 1);
    if (look.is_blank()) {
        out.append(count, ' ');
    } else {
        const std::string_view bytes = glyphs_->bytes(look.glyph);
        for (std::size_t i = 0; i < count; ++i)
            out += bytes;
    }
    fill_looks(row, first, last, look, shown);
    advance(shown, last);
}

// The cursor stands after `column`; past the terminal's last column
// terminals disagree on where (the row stays: autowrap is off).
void FrameWriter::advance(Shown& shown, int column) const {
    const int terminal_column = column_offset_ + column;
    shown.at.column = terminal_column >= columns_ ? UnknownPlace : terminal_column + 1;
}

// The cells from `column` that look alike, up to the last of them that
// changed, in the fewest bytes: written, repeated, or erased. Returns the
// column after them.
int FrameWriter::paint_chunk(int row, int column, Shown& shown, std::string& out) const {
    const Look* want = &next_[index_of(row, 1)]; // column c at c - 1
    const Look* have = &shown.looks[index_of(row, 1)];
    const Look look = want[column - 1];
    // One pass: where the run ends, its last changed cell, and whether
    // unchanged cells lie between.
    int run_end = column;
    int last = column;
    bool gaps = false;
    for (int c = column + 1; c <= machine::ScreenColumns && want[c - 1] == look; ++c) {
        run_end = c;
        if (have[c - 1] == look) continue;
        gaps = gaps || last != c - 1;
        last = c;
    }

    moves_.append(shown.at, place_of(row, column), out);
    pens_.append(shown.pen, look, out);
    // A lone cell (most of any text) is simply written.
    if (last == column) {
        write_glyph(row, column, look, shown, out);
        return column + 1;
    }
    const Chunk chunk = choose_chunk(row, {column, last, run_end, gaps}, look, shown);
    switch (chunk.kind) {
    case ChunkKind::Write: write_run(row, column, chunk.last, look, shown, out); break;
    case ChunkKind::Repeat:
        write_glyph(row, column, look, shown, out);
        // REP repeats the glyph just written, and nothing may come between.
        append_counted_sequence(chunk.last - column, RepeatFinal, out);
        fill_looks(row, column, chunk.last, look, shown);
        advance(shown, chunk.last);
        break;
    case ChunkKind::EraseCharacters:
        // ECH leaves the cursor where it stands.
        append_counted_sequence(chunk.last - column + 1, EraseCharactersFinal, out);
        fill_looks(row, column, chunk.last, look, shown);
        break;
    case ChunkKind::EraseLine:
        out += sequence::EraseToEndOfLine;
        fill_looks(row, column, chunk.last, look, shown);
        break;
    }
    return chunk.last + 1;
}

void FrameWriter::fill_looks(int row, int first, int last, const Look& look, Shown& shown) const {
    std::fill(shown.looks.begin() + static_cast<std::ptrdiff_t>(index_of(row, first)),
              shown.looks.begin() + static_cast<std::ptrdiff_t>(index_of(row, last)) + 1, look);
}

// How far plain writing should go from `column` before a move over unchanged
// cells is shorter, and what that costs, moves within the run included.
FrameWriter::Chunk FrameWriter::plain_chunk(int row, int column, int last, const Look& look,
                                            const Shown& shown) const {
    const std::size_t base = index_of(row, 1);
    const std::size_t glyph = glyph_length(look);
    Chunk chunk{ChunkKind::Write, column, glyph};
    bool first_segment = true;
    int end = column; // last cell written in the current segment
    for (int c = column + 1; c <= last; ++c) {
        const std::size_t i = base + static_cast<std::size_t>(c - 1);
        if (next_[i] == shown.looks[i]) continue;
        const std::size_t gap = static_cast<std::size_t>(c - end - 1) * glyph;
        if (gap <= ShortestForwardMove ||
            gap <= moves_.length(place_of(row, end + 1), place_of(row, c))) {
            chunk.cost += gap + glyph;
        } else {
            chunk.cost += moves_.length(place_of(row, end + 1), place_of(row, c)) + glyph;
            first_segment = false;
        }
        end = c;
        if (first_segment) chunk.last = c;
    }
    return chunk;
}

FrameWriter::Chunk FrameWriter::choose_chunk(int row, const Run& run, const Look& look,
                                             const Shown& shown) const {
    const int column = run.first;
    const int last = run.last;
    const int run_end = run.end;
    Chunk best = run.gaps ? plain_chunk(row, column, last, look, shown)
                          : Chunk{ChunkKind::Write, last,
                                  static_cast<std::size_t>(last - column + 1) * glyph_length(look)};
    auto consider = [&best](ChunkKind kind, int end, std::size_t cost) {
        if (cost < best.cost) best = {kind, end, cost};
    };
    const int count = last - column + 1;
    if (capabilities_.has_repeat && count > 1)
        consider(ChunkKind::Repeat, last, glyph_length(look) + counted_sequence_length(count - 1));
    if (!look.is_blank() || !erase_leaves(look)) return best;
    const bool more_after = next_change(row, last + 1, shown) <= machine::ScreenColumns;
    if (capabilities_.has_erase_characters && count > 1) {
        // The cursor stays put, so going on after the run takes a move.
        const std::size_t onward =
            more_after ? moves_.length(place_of(row, column), place_of(row, last + 1)) : 0;
        consider(ChunkKind::EraseCharacters, last, counted_sequence_length(count) + onward);
    }
    // EL reaches the terminal's right edge: the rest of the row must take
    // the same blank, and so must any border beyond the grid.
    if (run_end == machine::ScreenColumns && (row_edge_is_last_column() || look == border_look()))
        consider(ChunkKind::EraseLine, machine::ScreenColumns, sequence::EraseToEndOfLine.size());
    return best;
}

void FrameWriter::write_notice(std::string& out) {
    out += sequence::ResetAttributes;
    out += sequence::ClearScreen;
    shown_.pen = Pen{true, DefaultColour, DefaultColour, false};
    shown_.at = {};
    set_cursor_visible(false, out);
    std::size_t position = 0;
    for (int row = 1; row <= rows_ && columns_ > 0 && position < notice_length(); ++row) {
        moves_.append(shown_.at, {row, 1}, out);
        out += next_notice_line(position, columns_);
        shown_.at = {};
    }
    notice_shown_ = true;
    shown_valid_ = false;
}

void FrameWriter::show_cursor(const Frame& next, std::string& out) {
    if (!next.cursor_shown || next.cursor_row > visible_rows()) return;
    // Hidden, the terminal's cursor still marks the place for an input method.
    moves_.append(shown_.at, place_of(next.cursor_row, next.cursor_column), out);
    // A cursor in the theme's own colour can vanish on the screen's black.
    if (sets_cursor_colour(capabilities_)) set_cursor_colour(next.cursor_colour, out);
    set_cursor_visible(!draws_cursor(), out);
}

void FrameWriter::set_cursor_colour(std::uint8_t colour, std::string& out) {
    if (cursor_colour_ == colour) return;
    out += sequence::SetCursorColour;
    out += colour_specification(colour);
    out += sequence::EndOperatingSystemCommand;
    cursor_colour_ = colour;
    cursor_colour_sent_ = true;
}

void FrameWriter::set_cursor_visible(bool visible, std::string& out) {
    const int wanted = visible ? 1 : 0;
    if (cursor_visible_ == wanted) return;
    out += visible ? sequence::ShowCursor : sequence::HideCursor;
    cursor_visible_ = wanted;
}

} // namespace render
