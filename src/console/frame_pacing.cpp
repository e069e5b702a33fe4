#include "console/frame_pacing.h"

#include "console/terminal_session.h"
#include "console/text_screen.h"
#include "console/tty.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace console {
namespace {

constexpr std::int64_t FrameIntervalNs = 1'000'000'000 / 60;

std::int64_t last_frame_ns = 0; // program thread only
bool frames_held = false;       // program thread only
bool frames_paced = false;      // program thread only
std::atomic<std::uint32_t> events{0};

// Made on first use, by whichever thread comes first.
const tty::WakePipe& event_pipe() {
    static const tty::WakePipe pipe = tty::open_wake_pipe();
    return pipe;
}

bool screen_unshown() {
    return screen().revision() != session::shown_revision();
}

// On a slow line, when a frame held back for it can be made; -1 when none is.
std::int64_t line_wait_until(std::int64_t now) {
    const std::int64_t free = session::line_free_ns();
    return !frames_held && screen_unshown() && free > now ? free : -1;
}

// A repaint, like any frame, waits while the terminal is behind: it is made
// once the terminal has room, and asking again before then would only spin.
bool frame_due(std::int64_t now) {
    if (frames_held || session::output_backlog() >= 0 || session::line_free_ns() > now)
        return false;
    return session::repaint_pending() ||
           (screen_unshown() && now >= last_frame_ns + FrameIntervalNs);
}

} // namespace

void present_screen() {
    if (!session::started() || frames_held) return;
    // The frame clock counts frames that showed something: a look that
    // found nothing new does not hold back the next change.
    const std::int64_t now = steady_clock_ns();
    if (session::present_frame()) last_frame_ns = now;
}

void note_screen_change() {
    if (frames_paced) return;
    if (steady_clock_ns() - last_frame_ns >= FrameIntervalNs) present_screen();
}

void hold_frames_until_wait() {
    frames_held = true;
}

void pace_frames(bool paced) {
    frames_paced = paced;
}

bool terminal_free_by(std::int64_t steady_ns) {
    return session::output_backlog() < 0 && session::line_free_ns() <= steady_ns;
}

std::int64_t steady_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t event_count() {
    return events.load(std::memory_order_acquire);
}

void wait_for_event(std::uint32_t seen) {
    frames_held = false;
    for (;;) {
        // Shown before blocking; while the terminal is behind, room on it
        // wakes the wait too, so the latest screen still gets there.
        present_screen();
        if (event_count() != seen) break;
        tty::wait_for_wake_or_room(event_pipe(), session::output_backlog(),
                                   line_wait_until(steady_clock_ns()));
        tty::drain_wakes(event_pipe());
        if (event_count() != seen) break;
    }
    if (session::repaint_pending()) present_screen();
}

void signal_event() {
    events.fetch_add(1, std::memory_order_release);
    tty::wake(event_pipe());
}

void sleep_until_ns(std::int64_t steady_ns) {
    const std::uint32_t seen = event_count();
    for (;;) {
        if (frame_due(steady_clock_ns()) && session::repaint_pending()) present_screen();
        // A key or a signal ends the sleep: it is served at once, not after it.
        if (steady_clock_ns() >= steady_ns || event_count() != seen) break;
        // Only a repaint or room on a terminal that is behind ends the wait
        // early; the screen itself does not change while the program sleeps.
        const int backlog = frames_held ? -1 : session::output_backlog();
        tty::wait_for_wake_or_room(event_pipe(), backlog, steady_ns);
        tty::drain_wakes(event_pipe());
        if (backlog >= 0) present_screen();
    }
    if (frame_due(steady_clock_ns())) present_screen();
}

} // namespace console
