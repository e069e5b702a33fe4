#pragma once
// The PC's time, counted in the program's steps. On the PC every step took
// about as long as any other, so a run of steps between two waits, such as
// the bar's passes, lasted the same on every machine: here each step is
// given that time, and a run that gets ahead of it sleeps. A run far behind
// it did not run meanwhile: it goes on from where it stood.
//
// Between two waits the screen shows only at rest: once a whole check's
// steps have drawn nothing, at the moment of its last drawing. What a run
// draws in its last steps shows at the wait that ends it, so a screen never
// shows half drawn, nor before the keys it invites are armed.

#include <cstdint>

namespace machine {

// The PC's speed: its longest bar, 196,000 passes of seven steps, took 2.5 s.
inline constexpr std::int64_t StepsPerSecond = 548'800;
// Steps from one look at the clock and the screen to the next: a run shorter
// than this is never paced.
inline constexpr std::int32_t StepsPerCheck = 448;

namespace detail {
extern std::int32_t steps_to_check; // program thread only
void check_step_clock();
} // namespace detail

// Whether runs keep the PC's time (the default) or go as fast as they can:
// the host's setting. A run takes it at its first check, so it may change
// between runs. Program thread, or before the program starts.
void pace_runs(bool paced);

// Blocking waits. Take the count, test the condition, then wait on the count:
//   for (;;) { auto seen = event_count(); if (ready()) break; wait_for_event(seen); }
// The count moves with every event (machine::signal_event). Any thread.
std::uint32_t event_count();
// The program's wait for an event: the run before it ends, on time; the host
// waits; the next run starts.
void wait_for_event(std::uint32_t seen);

// For the machine's own screen and keys.
// The screen changed: if something new is drawn, it is the run's latest drawing.
void note_drawing();
// After a wait, when a served key's handler starts, and at the program's
// start: a new run starts now. A key is served at once, however far the
// run it left had got ahead.
void start_run();

} // namespace machine
