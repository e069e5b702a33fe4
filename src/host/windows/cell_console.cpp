#include "host/windows/cell_console.h"

#include "machine/cp437.h"
#include "render/terminal_pen.h"
#include "render/window_layout.h"

#include <algorithm>

namespace host::windows {
namespace {

constexpr int PaletteSize = 16;
// The console has no blinking cells: bit 7 of its attribute brightens the
// background instead, which the PC's screens never ask for. Blinking text
// is drawn steady.
constexpr WORD ConsoleAttributeBits = 0x7F;
constexpr WORD NoticeAttribute = machine::DefaultAttribute;
constexpr WORD BorderAttribute = 0; // black, as a monitor's border

COLORREF colour_ref(int colour) {
    const render::Rgb rgb = render::pc_palette_value(colour);
    return RGB(rgb.red, rgb.green, rgb.blue);
}

CHAR_INFO blank(WORD attribute) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = L' ';
    cell.Attributes = attribute;
    return cell;
}

// The PC's attribute byte is the console's: foreground in bits 0 to 3 and
// background in 4 to 6, blue, green, red and bright in the same order.
CHAR_INFO cell_of(const machine::Cell& cell) {
    CHAR_INFO out{};
    // Every code page 437 glyph is in the Basic Multilingual Plane.
    out.Char.UnicodeChar = static_cast<WCHAR>(machine::cp437_to_unicode(cell.glyph));
    out.Attributes = cell.attribute & ConsoleAttributeBits;
    return out;
}

SMALL_RECT window_of(HANDLE buffer) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return {0, 0, 79, 24};
    return info.srWindow;
}

} // namespace

bool CellConsole::open() {
    if (buffer_ != INVALID_HANDLE_VALUE) return true;
    buffer_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) return false;
    // The colour table is the buffer's own: the user's buffer keeps its own
    // colours, which come back with it at the end.
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    if (GetConsoleScreenBufferInfoEx(buffer_, &info)) {
        for (int colour = 0; colour < PaletteSize; ++colour)
            info.ColorTable[colour] = colour_ref(colour);
        // The window's corners come back inclusive but are set exclusive:
        // without this the window would shrink by a row and a column.
        ++info.srWindow.Right;
        ++info.srWindow.Bottom;
        SetConsoleScreenBufferInfoEx(buffer_, &info);
    }
    fit_buffer_to_window();
    return true;
}

void CellConsole::show() {
    SetConsoleActiveScreenBuffer(buffer_);
}

void CellConsole::hide(HANDLE user_output) {
    SetConsoleActiveScreenBuffer(user_output);
}

host::WindowSize CellConsole::window_size() const {
    const SMALL_RECT window = window_of(buffer_);
    return {window.Bottom - window.Top + 1, window.Right - window.Left + 1};
}

// No scroll bars: the buffer is as large as the window, so that what is
// drawn is all there is. Only a change is set: a console may report any
// size set as a resize (Wine's does), which would repaint, and set it again.
void CellConsole::fit_buffer_to_window() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(buffer_, &info)) return;
    const COORD wanted{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                       static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
    if (wanted.X != info.dwSize.X || wanted.Y != info.dwSize.Y)
        SetConsoleScreenBufferSize(buffer_, wanted);
}

void CellConsole::draw(std::span<const host::CellChange> changed, const host::Cursor& cursor) {
    for (const host::CellChange& change : changed)
        screen_.cells[static_cast<std::size_t>((change.row - 1) * machine::ScreenColumns +
                                               change.column - 1)] = change.cell;
    screen_.cursor_row = cursor.row;
    screen_.cursor_column = cursor.column;
    screen_.cursor_shown = cursor.shown;
    const render::Frame& frame = screen_;
    fit_buffer_to_window();
    const SMALL_RECT window = window_of(buffer_);
    const int rows = window.Bottom - window.Top + 1;
    const int columns = window.Right - window.Left + 1;
    if (rows <= 0 || columns <= 0) return;
    const bool notice = render::shows_notice(rows, columns, frame);
    cells_.assign(static_cast<std::size_t>(rows * columns),
                  blank(notice ? NoticeAttribute : BorderAttribute));
    const auto at = [&](int row, int column) -> CHAR_INFO& {
        return cells_[static_cast<std::size_t>(row * columns + column)];
    };
    CONSOLE_CURSOR_INFO shape{};
    GetConsoleCursorInfo(buffer_, &shape);
    shape.bVisible = FALSE;
    if (notice) {
        std::size_t position = 0;
        for (int row = 0; row < rows && position < render::notice_length(); ++row) {
            const std::string_view line = render::next_notice_line(position, columns);
            for (std::size_t i = 0; i < line.size(); ++i)
                at(row, static_cast<int>(i)).Char.UnicodeChar = static_cast<WCHAR>(line[i]);
        }
    } else {
        const render::WindowLayout layout = render::window_layout(rows, columns);
        const int shown_rows = std::min(rows, machine::ScreenRows);
        for (int row = 0; row < shown_rows; ++row)
            for (int column = 0; column < machine::ScreenColumns; ++column)
                at(layout.row_offset + row, layout.column_offset + column) = cell_of(
                    frame.cells[static_cast<std::size_t>(row * machine::ScreenColumns + column)]);
        if (frame.cursor_shown && frame.cursor_row <= shown_rows) {
            const COORD place{
                static_cast<SHORT>(window.Left + layout.column_offset + frame.cursor_column - 1),
                static_cast<SHORT>(window.Top + layout.row_offset + frame.cursor_row - 1)};
            SetConsoleCursorPosition(buffer_, place);
            shape.bVisible = TRUE;
        }
    }
    SMALL_RECT region = window;
    WriteConsoleOutputW(buffer_, cells_.data(),
                        {static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, {0, 0}, &region);
    SetConsoleCursorInfo(buffer_, &shape);
}

} // namespace host::windows
