#pragma once
// The terminal as this process holds it, inside the console run time: taking
// it over, giving it frames, and handing it back, whatever the frames are
// made of (host/frame_output.h). A frame and the hand-back never interleave
// their bytes.

#include "host/frame_output.h"
#include "host/platform.h"

#include <cstdint>
#include <string_view>

namespace host::session {

// The platform and how its frames are made, both for the program's whole
// life: once, before the terminal is taken and before any thread starts.
void set_output(Platform& platform, FrameOutput& output);
// The terminal's answers, for the frames made from the next one on. Safe
// from any thread; the cursor colour's from any but the crash handler's.
void note_mode_report(std::uint16_t mode, std::uint8_t state);
void note_cursor_colour(std::string_view colour);

// Set once the terminal is taken and the program runs.
bool started();
void mark_started();

// Raw mode, and the take-over queued for the next frame. False when raw
// mode could not be entered.
bool take_terminal();
// Modes first, then the hand-back bytes and `report` on a line of its own,
// all within a short deadline, whatever the terminal does.
void hand_back_terminal(std::string_view report = {});
// Async-signal-safe: no lock, no allocation.
void hand_back_after_crash();
// Where memory has run out: hands back as after a crash, then writes
// `report` on a line of its own and exits with `status`. Allocates nothing.
[[noreturn]] void finish_without_memory(int status, std::string_view report);

// The window changed or the terminal's contents are unknown (resume).
void request_repaint();
bool repaint_pending();
// Gives the terminal what it takes now, without waiting: first the rest of
// the last frame, then, once it has caught up, the latest screen. True when
// that screen differed from the last frame: a frame went out.
bool present_frame();
// Whether bytes of ours, or more of a huge window's border, wait for the
// terminal to have room.
bool output_behind();
// On a slow line: when it will have carried what was written (steady
// clock), before which no new frame is made; in the past otherwise.
std::int64_t line_free_ns();
// The screen revision the terminal shows.
std::uint64_t shown_revision();

// From here on a resume does not take the terminal again.
void mark_ended();
// Hands back, writes `report` on the user's own screen, and exits.
[[noreturn]] void finish_process(int status, std::string_view report = {});

} // namespace host::session
