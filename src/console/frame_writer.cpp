/*
 * Turns a grid of cells and a cursor mark into escape sequences and glyph bytes appended to a
 * string. The writer remembers the last grid sent, along with the pen position, attribute and
 * cursor visibility it believes the terminal has, and a frame carries the difference from that. A
 * new size, new capabilities or an encoding being set discards this memory, so the next frame
 * clears the screen and sends every cell. A window smaller than the grid gets a text notice
 * instead. The memory holds true only if the appended bytes reach the terminal complete and in
 * order.
 */
#include "console/frame_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace console {
namespace {

constexpr std::string_view ControlSequenceIntroducer = "\x1b[";
constexpr char CursorPositionFinal = 'H';
constexpr char SelectGraphicRenditionFinal = 'm';
constexpr char ParameterSeparator = ';';

constexpr int SgrReset = 0;
constexpr int SgrBlinkOn = 5;
constexpr int SgrBlinkOff = 25;
constexpr int SgrForeground = 30;
constexpr int SgrBrightForeground = 90;
constexpr int SgrBackground = 40;

constexpr int BrightColours = 8;

// The PC palette lists blue before red; ANSI terminals the other way round.
constexpr std::array<int, 8> TerminalIndexOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::string_view TooSmallNotice =
    "Finestra troppo piccola: servono almeno 80 x 25 caratteri";

// Lies outside the 1-based positions and the 0 or 1 of cursor visibility, so a comparison with a
// wanted value fails and the sequence is sent.
constexpr int Unknown = -1;

// Digits come out lowest first and are appended in reverse: 80 is stored as 0, 8. The do-while
// gives zero its one digit; `value` must not be negative.
void append_number(int value, std::string& out) {
    std::array<char, 12> digits{};
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        out += digits[--count];
}

void append_cursor_position(int row, int column, std::string& out) {
    out += ControlSequenceIntroducer;
    append_number(row, out);
    out += ParameterSeparator;
    append_number(column, out);
    out += CursorPositionFinal;
}

// Colour 9 is bright: 90 plus table entry 1, which is 4, gives 94; colour 1 gives 34.
int foreground_parameter(int pc_colour) {
    const int base = pc_colour >= BrightColours ? SgrBrightForeground : SgrForeground;
    return base + TerminalIndexOfPcColour[pc_colour % BrightColours];
}

int background_parameter(int pc_colour) {
    return SgrBackground + TerminalIndexOfPcColour[pc_colour % BrightColours];
}

// The next line of `text` from `position` that fits `width`, broken at a
// blank where possible; `position` moves past it and the blanks after it.
std::string_view next_notice_line(std::string_view text, std::size_t& position, int width) {
    const auto limit = static_cast<std::size_t>(width);
    std::string_view rest = text.substr(position);
    std::size_t length = rest.size();
    if (length > limit) {
        // One character past the limit is searched, so a word ending exactly at the edge stays
        // whole: at width 15 the blank at index 15 is found and the first line is "Finestra
        // troppo". Without a usable blank the text is cut at the width.
        const auto blank = rest.substr(0, limit + 1).rfind(' ');
        length = (blank == std::string_view::npos || blank == 0) ? limit : blank;
    }
    position += length;
    while (position < text.size() && text[position] == ' ')
        ++position;
    return rest.substr(0, length);
}

} // namespace

Frame frame_of(const TextScreen& screen) {
    Frame frame;
    frame.cells = screen.cells();
    frame.cursor_row = screen.mark_row();
    frame.cursor_column = screen.mark_column();
    frame.cursor_shown = screen.cursor_shown();
    return frame;
}

std::string take_over_sequence() {
    std::string out;
    out += sequence::EnterAlternateScreen;
    // Without autowrap, a glyph in the bottom right cell cannot scroll the terminal.
    out += sequence::AutowrapOff;
    out += sequence::HideCursor;
    // The reset comes before the clear, since many terminals erase with the current background
    // colour.
    out += sequence::ResetAttributes;
    out += sequence::ClearScreen;
    return out;
}

std::string hand_back_sequence() {
    std::string out;
    // A frame cut short (a crash, an ending signal) must not leave the
    // terminal holding back its display.
    out += sequence::EndSynchronizedUpdate;
    out += sequence::ResetAttributes;
    out += sequence::AutowrapOn;
    out += sequence::ShowCursor;
    out += sequence::LeaveAlternateScreen;
    return out;
}

void FrameWriter::set_terminal_size(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    invalidate();
}

void FrameWriter::set_capabilities(const TerminalCapabilities& capabilities) {
    if (capabilities == capabilities_) return;
    capabilities_ = capabilities;
    invalidate();
}

void FrameWriter::set_glyph_encoding(const GlyphEncoding& glyphs) {
    // Keeps the address, so the encoding must outlive the writer.
    glyphs_ = &glyphs;
    invalidate();
}

void FrameWriter::invalidate() {
    shown_valid_ = false;
    notice_shown_ = false;
    forget_terminal_state();
}

void FrameWriter::write_frame(const Frame& next, std::string& out) {
    const std::size_t start = out.size();
    out += sequence::BeginSynchronizedUpdate;
    const std::size_t body = out.size();

    if (window_too_small()) {
        if (!notice_shown_) write_notice(out);
    } else {
        const bool repaint = !shown_valid_;
        if (repaint) begin_repaint(out);
        // A cursor to be hidden goes before the cells are drawn; one to be shown appears only
        // after the move to its place.
        if (!next.cursor_shown) set_cursor_visible(false, out);
        write_cells(next, repaint, out);
        // Hidden or not, the terminal's cursor stands where the program's does.
        move_pen_to(next.cursor_row, next.cursor_column, out);
        if (next.cursor_shown) set_cursor_visible(true, out);
        shown_ = next;
        shown_valid_ = true;
    }

    // A size still equal to `body` means nothing followed the opening sequence: cutting back to
    // `start` drops it and leaves what the caller already had in `out`.
    if (out.size() == body)
        out.resize(start);
    else
        out += sequence::EndSynchronizedUpdate;
}

bool FrameWriter::window_too_small() const {
    return rows_ < ScreenRows || columns_ < ScreenColumns;
}

void FrameWriter::forget_terminal_state() {
    pen_attribute_ = Unknown;
    pen_row_ = Unknown;
    pen_column_ = Unknown;
    cursor_visible_ = Unknown;
}

void FrameWriter::begin_repaint(std::string& out) {
    forget_terminal_state();
    // Clearing also blanks whatever lies outside the grid in a larger window.
    out += sequence::ResetAttributes;
    out += sequence::ClearScreen;
    notice_shown_ = false;
}

void FrameWriter::write_notice(std::string& out) {
    forget_terminal_state();
    out += sequence::ResetAttributes;
    out += sequence::ClearScreen;
    set_cursor_visible(false, out);
    std::size_t position = 0;
    // A width of zero would yield empty lines without progress, hence the check; text that does
    // not fit the rows is dropped.
    for (int row = 1; row <= rows_ && columns_ > 0 && position < TooSmallNotice.size(); ++row) {
        append_cursor_position(row, 1, out);
        out += next_notice_line(TooSmallNotice, position, columns_);
    }
    notice_shown_ = true;
    // The notice has replaced the grid, so the next frame in a large enough window must repaint in
    // full.
    shown_valid_ = false;
}

void FrameWriter::write_cells(const Frame& next, bool all, std::string& out) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const std::size_t index =
                static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1));
            const Cell& cell = next.cells[index];
            // Skipping leaves the pen where it was: the next changed cell then needs a move, while
            // changed neighbours in a row follow without one. `shown_` must be valid unless `all`
            // is set.
            if (!all && cell == shown_.cells[index]) continue;
            move_pen_to(row, column, out);
            set_pen_attribute(cell.attribute, out);
            glyphs_->append(cell.glyph, out);
            advance_pen();
        }
    }
}

void FrameWriter::move_pen_to(int row, int column, std::string& out) {
    if (pen_row_ == row && pen_column_ == column) return;
    append_cursor_position(row, column, out);
    pen_row_ = row;
    pen_column_ = column;
}

void FrameWriter::advance_pen() {
    // Terminals disagree on where the cursor stands after the last column.
    if (pen_column_ >= ScreenColumns) {
        pen_row_ = Unknown;
        pen_column_ = Unknown;
    } else {
        ++pen_column_;
    }
}

void FrameWriter::set_pen_attribute(CellAttribute attribute, std::string& out) {
    if (pen_attribute_ == attribute) return;
    const bool known = pen_attribute_ != Unknown;
    const auto old = static_cast<CellAttribute>(known ? pen_attribute_ : 0);
    bool first = true;
    auto parameter = [&](int value) {
        if (!first) out += ParameterSeparator;
        append_number(value, out);
        first = false;
    };

    out += ControlSequenceIntroducer;
    // From an unknown pen the reset gives a known base, so blink is sent just when it is on, and
    // both colours go out: foreground 7 on background 0 gives 0;37;40. From a known pen only
    // differences are sent: changing that to foreground 4 sends 31 alone.
    if (!known) parameter(SgrReset);
    const bool blink = (attribute & BlinkBit) != 0;
    if (known ? blink != ((old & BlinkBit) != 0) : blink)
        parameter(blink ? SgrBlinkOn : SgrBlinkOff);
    if (!known || (attribute & ForegroundBits) != (old & ForegroundBits))
        parameter(foreground_parameter(attribute & ForegroundBits));
    if (!known || (attribute & BackgroundBits) != (old & BackgroundBits))
        parameter(background_parameter((attribute & BackgroundBits) >> BackgroundShift));
    out += SelectGraphicRenditionFinal;
    pen_attribute_ = attribute;
}

void FrameWriter::set_cursor_visible(bool visible, std::string& out) {
    const int wanted = visible ? 1 : 0;
    if (cursor_visible_ == wanted) return;
    out += visible ? sequence::ShowCursor : sequence::HideCursor;
    cursor_visible_ = wanted;
}

} // namespace console
