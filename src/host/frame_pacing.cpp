#include "host/frame_pacing.h"

#include "host/terminal_session.h"
#include "machine/host_hooks.h"
#include "machine/step_clock.h"
#include "machine/text_grid.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace host {
namespace {

constexpr std::int64_t FrameIntervalNs = 1'000'000'000 / 60;

Platform* the_platform = nullptr;
std::int64_t last_frame_ns = 0; // program thread only
bool frames_held = false;       // program thread only

std::int64_t now_ns() {
    return the_platform->now_ns();
}

// The program's clock: the steady clock without the time the process spent
// stopped, so that what the program paces by it goes on after a stop from
// where it stood. While stopped it stands, and only an event ends a sleep.
constexpr std::int64_t ClockRuns = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> time_stopped_ns{0};         // the steady clock's lead on the program's
std::atomic<std::int64_t> clock_stands_at{ClockRuns}; // the program's time, during a stop

std::int64_t program_now_ns() {
    const std::int64_t stands_at = clock_stands_at.load(std::memory_order_acquire);
    if (stands_at != ClockRuns) return stands_at;
    return now_ns() - time_stopped_ns.load(std::memory_order_relaxed);
}

// The steady clock's moment for one of the program's; -1 while its clock stands.
std::int64_t steady_moment(std::int64_t program_ns) {
    if (clock_stands_at.load(std::memory_order_acquire) != ClockRuns) return -1;
    return program_ns + time_stopped_ns.load(std::memory_order_relaxed);
}

bool screen_unshown() {
    return machine::screen().revision() != session::shown_revision();
}

// On a slow line, when a frame held back for it can be made; -1 when none is.
std::int64_t line_wait_until(std::int64_t now) {
    const std::int64_t free = session::line_free_ns();
    return !frames_held && screen_unshown() && free > now ? free : -1;
}

// A repaint, like any frame, waits while the terminal is behind: it is made
// once the terminal has room, and asking again before then would only spin.
bool frame_due(std::int64_t now) {
    if (frames_held || session::output_behind() || session::line_free_ns() > now) return false;
    return session::repaint_pending() ||
           (screen_unshown() && now >= last_frame_ns + FrameIntervalNs);
}

void present_at(std::int64_t now) {
    if (!session::started() || frames_held) return;
    // The frame clock counts frames that showed something: a look that
    // found nothing new does not hold back the next change.
    if (session::present_frame()) last_frame_ns = now;
}

void present() {
    present_at(now_ns());
}

// A change looks at the clock only when a frame may be due. Each look
// plans the next from the pace of the changes since the last one: halfway
// to the moment the next frame is allowed, so that a pace that halves still
// finds its frame on time, and never more than twice as far as the last
// plan, so that one quick burst of changes does not put the clock out of
// sight. A tight loop of changes then reads the clock a few dozen times a
// frame instead of at every change.
struct ClockLooks {
    std::int64_t changes_left = 0;  // before the next look
    std::int64_t planned = 1;       // changes the last plan allowed
    std::int64_t looked_at_ns = -1; // -1: no look since the last wait
};
ClockLooks looks; // program thread only

constexpr double MostChangesBetweenLooks = 1e9;

void plan_next_look(std::int64_t now) {
    const std::int64_t until_due = last_frame_ns + FrameIntervalNs - now;
    const std::int64_t since_look = std::max<std::int64_t>(now - looks.looked_at_ns, 1);
    double next = 1;
    if (looks.looked_at_ns >= 0 && until_due > 0) {
        const double changes_until_due = static_cast<double>(until_due) *
                                         static_cast<double>(looks.planned) /
                                         static_cast<double>(since_look);
        next =
            std::clamp(changes_until_due / 2, 1.0,
                       std::min(2.0 * static_cast<double>(looks.planned), MostChangesBetweenLooks));
    }
    const auto changes = static_cast<std::int64_t>(next);
    looks = {changes, changes, now};
}

// After a wait the pace of changes is unknown again: the next change looks.
void forget_change_pace() {
    looks = {};
}

// An unpaced run's screen: a frame when one is due.
void screen_changed() {
    // Held frames wait for the program's next wait: no look could show them.
    if (frames_held || --looks.changes_left > 0) return;
    const std::int64_t now = now_ns();
    if (now - last_frame_ns >= FrameIntervalNs) present_at(now);
    plan_next_look(now);
}

void hold_frames() {
    frames_held = true;
}

// Whether the terminal can take a frame by the program's moment given: not
// while it is behind, nor before a slow line has carried the last frame.
bool terminal_free_by(std::int64_t program_ns) {
    const std::int64_t moment = steady_moment(program_ns);
    return !session::output_behind() && moment >= 0 && session::line_free_ns() <= moment;
}

void wait_for_event(std::uint32_t seen) {
    frames_held = false;
    forget_change_pace();
    for (;;) {
        // Shown before blocking; while the terminal is behind, room on it
        // wakes the wait too, so the latest screen still gets there.
        present();
        if (machine::event_count() != seen) break;
        the_platform->wait(line_wait_until(now_ns()), session::output_behind());
        if (machine::event_count() != seen) break;
    }
    if (session::repaint_pending()) present();
}

// When a sleep until the program's moment ends; -1 while its clock stands.
// What the sleep is for shows at its end, on time and not early: it lasts
// at least until a frame may be made.
std::int64_t sleep_end(std::int64_t program_ns) {
    const std::int64_t end = steady_moment(program_ns);
    if (end < 0 || frames_held || !screen_unshown()) return end;
    return std::max(end, last_frame_ns + FrameIntervalNs);
}

void sleep_until(std::int64_t program_ns) {
    forget_change_pace();
    const std::uint32_t seen = machine::event_count();
    for (;;) {
        if (frame_due(now_ns()) && session::repaint_pending()) present();
        // A key or a signal ends the sleep: it is served at once, not after it.
        if (machine::event_count() != seen) break;
        const std::int64_t end = sleep_end(program_ns);
        if (end >= 0 && now_ns() >= end) break;
        // Only a repaint or room on a terminal that is behind ends the wait
        // early; the screen itself does not change while the program sleeps.
        const bool behind = !frames_held && session::output_behind();
        the_platform->wait(end, behind);
        if (behind) present();
    }
    if (frame_due(now_ns())) present();
}

// A paced run's drawing shows at its moment when the line is free by then;
// an unpaced one, once a frame is due.
bool run_at_rest(std::int64_t due_ns) {
    if (due_ns == machine::Unpaced) {
        screen_changed();
        return false;
    }
    if (!terminal_free_by(due_ns)) return false;
    sleep_until(due_ns);
    return true;
}

void wake() {
    the_platform->wake();
}

[[noreturn]] void end(int status, std::string_view report) {
    session::finish_process(status, report);
}

} // namespace

void install_frame_pacing(Platform& platform) {
    the_platform = &platform;
    machine::install_host_hooks(
        {run_at_rest, hold_frames, wait_for_event, sleep_until, program_now_ns, wake, end});
}

void stop_program_clock() {
    if (clock_stands_at.load(std::memory_order_relaxed) != ClockRuns) return;
    clock_stands_at.store(program_now_ns(), std::memory_order_release);
}

void start_program_clock() {
    const std::int64_t stands_at = clock_stands_at.load(std::memory_order_relaxed);
    if (stands_at == ClockRuns) return;
    // The lead first: once the clock runs again, it runs on from where it stood.
    time_stopped_ns.store(now_ns() - stands_at, std::memory_order_relaxed);
    clock_stands_at.store(ClockRuns, std::memory_order_release);
}

} // namespace host
