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
std::atomic<std::uint32_t> events{0};

// Made on first use, by whichever thread comes first.
const tty::WakePipe& event_pipe() {
    static const tty::WakePipe pipe = tty::open_wake_pipe();
    return pipe;
}

bool frame_due(std::int64_t now) {
    const bool dirty = screen().revision() != session::shown_revision();
    return session::repaint_pending() || (dirty && now >= last_frame_ns + FrameIntervalNs);
}

} // namespace

void present_screen() {
    if (!session::started() || frames_held) return;
    last_frame_ns = steady_clock_ns();
    session::present_frame();
}

void note_screen_change() {
    if (steady_clock_ns() - last_frame_ns >= FrameIntervalNs) present_screen();
}

void hold_frames_until_wait() {
    frames_held = true;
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
        tty::wait_for_wake_or_room(event_pipe(), session::output_backlog(), -1);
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
    for (;;) {
        const std::int64_t now = steady_clock_ns();
        if (now >= steady_ns) return;
        if (!frames_held && frame_due(now)) {
            present_screen();
            continue;
        }
        const bool dirty = screen().revision() != session::shown_revision();
        const std::int64_t wake = dirty && !frames_held
                                      ? std::min(steady_ns, last_frame_ns + FrameIntervalNs)
                                      : steady_ns;
        const int backlog = frames_held ? -1 : session::output_backlog();
        tty::wait_for_wake_or_room(event_pipe(), backlog, wake);
        tty::drain_wakes(event_pipe());
        if (backlog >= 0) present_screen();
    }
}

} // namespace console
