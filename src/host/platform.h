#pragma once
// The seam: what a platform gives the program. A platform (a POSIX terminal,
// a browser page) implements Platform and starts the program through
// host/host.h; nothing above the host layer knows which platform it runs on.
// What goes out through it is terminal bytes, as the frame writer makes
// them, or, to a platform that draws the cells itself, the cells that
// changed; what is typed comes in through host/typed_input.h.
//
// The host layer may use the machine and the renderer; a platform's own
// folder (host/posix, host/web) may use the host layer too, and only it may
// use the operating system's terminal, signals and threads.

#include "machine/text_grid.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace host {

struct WindowSize {
    int rows = 25;
    int columns = 80;
};

// One cell of a frame, for a platform that draws cells (1-based).
struct CellChange {
    int row = 1;
    int column = 1;
    machine::Cell cell; // the code page 437 glyph and the PC's attribute byte
    friend bool operator==(const CellChange&, const CellChange&) = default;
};

// The PC's cursor: an underline in `colour` (0..15, the colour text typed at
// it takes) on the cell at row, column while shown.
struct Cursor {
    int row = 1;
    int column = 1;
    bool shown = false;
    std::uint8_t colour = machine::DefaultAttribute;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// Members are called from the program's own thread unless they say otherwise.
// A platform with one thread fills it as well as one with many: waits may
// yield to its event loop instead of blocking, and its input may arrive as
// callbacks (see host.h).
class Platform {
  public:
    virtual ~Platform() = default;

    // Bytes out, never waiting: the count the terminal took now, 0 when it
    // has no room now (the program then waits with `for_room`), -1 when it
    // is gone.
    virtual long write(std::string_view bytes) = 0;
    // The hand-back's bytes: all of them, unless `deadline_ns` (now_ns)
    // comes first. False when it gave up or the terminal is gone. Any
    // thread; async-signal-safe.
    virtual bool write_before(std::string_view bytes, std::int64_t deadline_ns) = 0;

    // A platform that draws the screen's cells itself (a page's canvas, a
    // console's cell buffer) says so: it then takes each frame through
    // draw_cells and never a terminal byte of it. It always holds the
    // whole 25 x 80 screen and places it in its window itself; its write and
    // write_before take only a report at the end, as plain text.
    virtual bool takes_cells() const { return false; }
    // The cells that changed since the last frame (all of them after a
    // repaint) and where the cursor is now. Never for a platform that does
    // not take cells.
    virtual void draw_cells(std::span<const CellChange> changed, const Cursor& cursor) {
        (void)changed;
        (void)cursor;
    }

    // The window's size now.
    virtual WindowSize window_size() = 0;
    // How many bytes a second the line to the terminal carries, where the
    // platform knows (a serial line's speed); 0 when it does not.
    virtual std::int64_t line_bytes_per_second() = 0;
    // The steady clock in nanoseconds. Any thread; async-signal-safe.
    virtual std::int64_t now_ns() = 0;

    // Blocks, or yields to the platform's event loop, until wake() has been
    // called since the last wait returned, the terminal has room for bytes
    // (only when `for_room`), or `deadline_ns` passes (-1: no deadline). It
    // may return early: the caller tests its condition again.
    virtual void wait(std::int64_t deadline_ns, bool for_room) = 0;
    // Ends the wait in progress, or the next one. Any thread or callback;
    // async-signal-safe.
    virtual void wake() = 0;

    // The terminal's modes: the program's (raw, unechoed input), then the
    // user's own again, with what was typed for the program and not read
    // dropped, so that it never reaches the shell. With `drop_output`, and
    // where the platform can, output written and not yet carried to the
    // terminal is dropped too, so that the hand-back at the end is not
    // queued behind frames nobody will see: then restore_modes returns true.
    // It is async-signal-safe and may run twice.
    virtual bool enter_program_modes() = 0;
    virtual bool restore_modes(bool drop_output) = 0;

    // Stops the input before the hand-back: no byte typed after it reaches
    // the program. Not from the input's own thread.
    virtual void stop_input() = 0;
    // Ends the process with `status`.
    [[noreturn]] virtual void exit(int status) = 0;
};

} // namespace host
