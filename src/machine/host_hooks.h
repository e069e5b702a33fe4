#pragma once
// How the machine reaches whatever runs it, without knowing it: the host
// fills in these hooks once, before the program's first step. Until then the
// machine runs on its own, as the unit tests run it: nothing is presented,
// waits block on the event count alone, and the end, with no terminal to
// give back, stops the process; the unit tests give it their own end.
//
// The machine includes only the machine: nothing here names a host.

#include <cstdint>
#include <string_view>

namespace machine {

struct HostHooks {
    bool (*run_at_rest)(std::int64_t due_ns); // see run_at_rest below
    void (*hold_frames_until_wait)();         // what follows shows at the next wait
    void (*wait_for_event)(std::uint32_t seen);
    void (*sleep_until)(std::int64_t steady_ns);
    std::int64_t (*now_ns)();                         // the program's clock
    void (*wake)();                                   // the event count moved; any thread
    void (*end)(int status, std::string_view report); // never returns
};
// Returns the hooks it replaces.
HostHooks install_host_hooks(const HostHooks& hooks);
// The machine on its own, for a run that changes only some of them.
HostHooks standalone_host_hooks();

// --- What the machine calls ----------------------------------------------------
// The program itself only takes the count and waits (machine/step_clock.h).

// The due moment of a run that does not keep the PC's time.
inline constexpr std::int64_t Unpaced = -1;
// A run is at rest: nothing drawn for a while, and what it drew is due at
// `due_ns` on the program's clock. The host shows it at that moment if it
// can, sleeping until then as sleep_until_ns does, and says whether it did;
// what it could not show the run offers again at its next rest. Unpaced,
// the host shows it once a frame is due, and the run offers it at every
// rest until its next drawing.
bool run_at_rest(std::int64_t due_ns);
// What is drawn from here on shows only once the program next waits for an
// event, whatever the run: for the take-over's first screen, and for the
// last screen before the end, which the hand-back clears unseen.
void hold_frames_until_wait();

// The host's part of a wait for an event (event_count, wait_for_event:
// machine/step_clock.h): it shows the screen first and repaints when the
// window asks; while the terminal is behind, it also wakes to give it the rest.
void wait_for_host_event(std::uint32_t seen);
// The keyboard layer (and signals) say that something arrived: the event
// count moves and a wait ends. Any thread.
void signal_event();
// The program's clock in nanoseconds, the time sleep_until_ns takes: steady,
// and standing while the process is stopped, so that what is paced by it
// goes on after a stop from where it stood.
std::int64_t steady_clock_ns();
// Sleeps until the moment given (steady_clock_ns) or the next event, then
// shows the screen when a frame is due; a repaint the window asks for
// meanwhile goes out at once. A sleep with something new to show lasts at
// least until it may show, so that what it was for shows at its end.
void sleep_until_ns(std::int64_t steady_ns);

// Ends the process: the terminal handed back, `report` (if any) on a line of
// its own after it, and `status`.
[[noreturn]] void end_process(int status, std::string_view report = {});

} // namespace machine
