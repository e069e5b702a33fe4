#pragma once
// How frames reach the platform, and what giving it back takes: a
// terminal's bytes (host/terminal_output.cpp) or the cells that changed
// (host/cell_frames). The session (host/terminal_session) holds what both
// share: when the terminal is held, repaints, and the end.

#include "host/platform.h"

#include <cstdint>
#include <string_view>

namespace host {

// Members run under the session's lock unless they say otherwise.
class FrameOutput {
  public:
    virtual ~FrameOutput() = default;

    // The program's modes are on: what taking the terminal sends goes out
    // with the next frame.
    virtual void taken(Platform& platform) { (void)platform; }
    // Gives the platform what it takes now of what is still queued; true
    // once a new frame may be made.
    virtual bool caught_up(Platform& platform) {
        (void)platform;
        return true;
    }
    // The screen, if it changed since the last frame (all of it after a
    // `repaint`); true when a frame went out.
    virtual bool present(Platform& platform, bool repaint) = 0;
    // The screen revision the platform shows. The program's thread, no lock.
    virtual std::uint64_t shown_revision() const = 0;
    // Whether output waits for the terminal to have room.
    virtual bool behind(Platform& platform) const {
        (void)platform;
        return false;
    }
    // On a slow line: when it will have carried what was written (steady
    // clock); in the past otherwise. Any thread, no lock.
    virtual std::int64_t line_free_ns() const { return 0; }

    // The rest of a frame cut short, which goes out ahead of the hand-back.
    virtual std::string_view unsent() const { return {}; }
    // What gives the terminal back as it was found. Async-signal-safe: it
    // only reads, and needs no lock.
    virtual std::string_view hand_back_bytes() const { return {}; }
    // The hand-back went out; `locked`: under the lock, which a hand-back
    // may have had to go without.
    virtual void handed_back(bool locked) { (void)locked; }

    // The terminal's answer to a mode query. Any thread, no lock.
    virtual void note_mode_report(std::uint16_t mode, std::uint8_t state) {
        (void)mode;
        (void)state;
    }
    // The terminal's answer to the cursor colour query.
    virtual void note_cursor_colour(std::string_view colour) { (void)colour; }
};

} // namespace host
