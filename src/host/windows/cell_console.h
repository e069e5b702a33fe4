#pragma once
// The screen drawn through the console's own cell API, for a console that
// takes no VT sequences: a screen buffer of the program's own (the
// console's counterpart of the alternate screen), its colour table set to
// the PC's sixteen colours, its cells written whole with WriteConsoleOutputW.

#include "host/platform.h"
#include "render/frame.h"

#include <span>
#include <vector>
#include <windows.h>

namespace host::windows {

class CellConsole {
  public:
    // Makes the program's screen buffer; false when the console cannot.
    bool open();
    // The program's buffer in front, or the user's again; both may run twice.
    void show();
    void hide(HANDLE user_output);
    // The window's size, as the program's buffer shows it.
    host::WindowSize window_size() const;
    // A frame's changed cells and the cursor: the whole screen as it now
    // stands, centred in the window, or the notice where it is too small.
    void draw(std::span<const host::CellChange> changed, const host::Cursor& cursor);

  private:
    void fit_buffer_to_window();

    HANDLE buffer_ = INVALID_HANDLE_VALUE;
    render::Frame screen_; // the whole screen, as the frames so far left it
    std::vector<CHAR_INFO> cells_;
};

} // namespace host::windows
