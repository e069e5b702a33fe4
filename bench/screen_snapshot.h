#pragma once
// What a person sees on the emulator's screen, kept to compare another
// program's screen with: glyphs, their colours, the cursor. A blank shows
// only its background, so its foreground and blink are not part of it.

#include "support/virtual_terminal.h"

#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct SeenCell {
    char32_t glyph = U' ';
    int ink = -1, paper = -1; // colours as shown, after any reverse video
    bool blink = false, bold = false;
    bool operator==(const SeenCell&) const = default;
};

inline bool is_blank(char32_t glyph) {
    return glyph == U' ' || glyph == U'\0' || glyph == U'\u00a0';
}

inline SeenCell seen_cell(const e2e::VirtualTerminal& screen, int row, int column) {
    const e2e::ScreenCell c = screen.cell(row, column);
    SeenCell seen{.glyph = c.glyph,
                  .ink = c.reverse ? c.background : c.foreground,
                  .paper = c.reverse ? c.foreground : c.background,
                  .blink = c.blink,
                  .bold = c.bold};
    if (is_blank(seen.glyph)) seen = SeenCell{.paper = seen.paper};
    return seen;
}

class ScreenSnapshot {
  public:
    explicit ScreenSnapshot(const e2e::VirtualTerminal& screen)
        : rows_(screen.rows()), columns_(screen.columns()), cursor_row_(screen.cursor_row()),
          cursor_column_(screen.cursor_column()), cursor_visible_(screen.cursor_visible()) {
        for (int row = 1; row <= rows_; ++row)
            for (int column = 1; column <= columns_; ++column)
                cells_.push_back(seen_cell(screen, row, column));
    }

    // Empty when `screen` shows the same; otherwise the first differences.
    std::string differences(const e2e::VirtualTerminal& screen) const {
        std::ostringstream out;
        int listed = 0;
        const ScreenSnapshot now(screen);
        if (now.cursor_visible_ != cursor_visible_ ||
            (cursor_visible_ &&
             (now.cursor_row_ != cursor_row_ || now.cursor_column_ != cursor_column_)))
            out << "cursor " << describe_cursor(now) << ", expected " << describe_cursor(*this)
                << "\n";
        for (std::size_t i = 0; i < cells_.size() && listed < 10; ++i) {
            if (now.cells_[i] == cells_[i]) continue;
            const int row = static_cast<int>(i) / columns_ + 1;
            const int column = static_cast<int>(i) % columns_ + 1;
            out << "row " << row << " column " << column << ": " << describe(now.cells_[i])
                << ", expected " << describe(cells_[i]) << "\n";
            ++listed;
        }
        return out.str();
    }
    bool shown_by(const e2e::VirtualTerminal& screen) const {
        return screen.rows() == rows_ && screen.columns() == columns_ &&
               differences(screen).empty();
    }

    // The same glyphs in every cell, whatever their colours: for a terminal
    // whose colours the two programs map differently.
    bool glyphs_shown_by(const e2e::VirtualTerminal& screen) const {
        if (screen.rows() != rows_ || screen.columns() != columns_) return false;
        const ScreenSnapshot now(screen);
        for (std::size_t i = 0; i < cells_.size(); ++i)
            if (now.cells_[i].glyph != cells_[i].glyph) return false;
        return true;
    }

  private:
    static std::string describe(const SeenCell& c) {
        std::ostringstream out;
        out << "U+" << std::hex << static_cast<unsigned>(c.glyph) << std::dec << " ink " << c.ink
            << " paper " << c.paper << (c.blink ? " blink" : "") << (c.bold ? " bold" : "");
        return out.str();
    }
    static std::string describe_cursor(const ScreenSnapshot& s) {
        if (!s.cursor_visible_) return "hidden";
        return "at " + std::to_string(s.cursor_row_) + "," + std::to_string(s.cursor_column_);
    }

    int rows_, columns_;
    int cursor_row_, cursor_column_;
    bool cursor_visible_;
    std::vector<SeenCell> cells_;
};

} // namespace bench
