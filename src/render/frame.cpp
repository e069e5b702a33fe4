#include "render/frame.h"

namespace render {

Frame frame_of(const machine::TextGrid& screen) {
    Frame frame;
    frame.cells = screen.cells();
    frame.cursor_row = screen.mark_row();
    frame.cursor_column = screen.mark_column();
    frame.cursor_shown = screen.cursor_shown();
    frame.cursor_colour =
        static_cast<std::uint8_t>(screen.current_colour() & machine::ForegroundBits);
    return frame;
}

} // namespace render
