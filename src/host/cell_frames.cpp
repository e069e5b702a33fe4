#include "host/cell_frames.h"

#include "render/frame.h"

#include <cstddef>

namespace host {
namespace {

// A hidden cursor shows nothing: where it stands does not matter.
bool same_on_screen(const Cursor& a, const Cursor& b) {
    if (!a.shown && !b.shown) return true;
    return a == b;
}

} // namespace

bool CellFrames::present(Platform& platform, bool repaint) {
    if (repaint) {
        whole_ = true;
        shown_revision_ = ~0ULL;
    }
    const auto& screen = machine::screen();
    if (screen.revision() == shown_revision_) return false;
    shown_revision_ = screen.revision();
    const render::Frame frame = render::frame_of(screen);
    const Cursor cursor{frame.cursor_row, frame.cursor_column, frame.cursor_shown,
                        frame.cursor_colour};
    changed_.clear();
    for (std::size_t i = 0; i < frame.cells.size(); ++i) {
        if (!whole_ && frame.cells[i] == shown_[i]) continue;
        const int index = static_cast<int>(i);
        changed_.push_back({index / machine::ScreenColumns + 1, index % machine::ScreenColumns + 1,
                            frame.cells[i]});
    }
    if (!whole_ && changed_.empty() && same_on_screen(cursor, cursor_)) return false;
    whole_ = false;
    shown_ = frame.cells;
    cursor_ = cursor;
    platform.draw_cells(changed_, cursor);
    return true;
}

} // namespace host
