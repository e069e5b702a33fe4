#pragma once
// The screen's way to the terminal: frames at most about 60 a second, and
// the blocking waits, which show the screen before they block.

#include <cstdint>

namespace console {

// The grid changed: a frame goes out when one is due.
void note_screen_change();
// Sends whatever the terminal does not show yet.
void present_screen();
// What is drawn from here on shows only once the program next waits for an
// event: for a screen that invites keys which are not armed yet.
void hold_frames_until_wait();

// Blocking waits. Take the count, test the condition, then wait on the count:
//   for (;;) { auto seen = event_count(); if (ready()) break; wait_for_event(seen); }
// wait_for_event shows the screen first and repaints when the window asks;
// while the terminal is behind, it also wakes to give it the rest.
std::uint32_t event_count();
void wait_for_event(std::uint32_t seen);
// The keyboard layer (and signals) say that something arrived.
void signal_event();
// The steady clock in nanoseconds since its epoch, the time sleep_until_ns takes.
std::int64_t steady_clock_ns();
// Sleeps until the moment given (steady_clock_ns) or the next event, then
// shows the screen when a frame is due; a repaint the window asks for
// meanwhile goes out at once.
void sleep_until_ns(std::int64_t steady_ns);
// While paced, a change shows only when sleep_until_ns reaches its moment,
// so that what the pacer ran ahead to is shown on time, not early.
void pace_frames(bool paced);
// Whether the terminal can take a frame by the moment given: not while it
// is behind, nor before a slow line has carried the last frame.
bool terminal_free_by(std::int64_t steady_ns);

} // namespace console
