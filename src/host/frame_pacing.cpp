#include "host/frame_pacing.h"

#include "host/terminal_session.h"
#include "machine/host_hooks.h"
#include "machine/text_grid.h"

namespace console::host {
namespace {

constexpr std::int64_t FrameIntervalNs = 1'000'000'000 / 60;

Platform* the_platform = nullptr;
std::int64_t last_frame_ns = 0; // program thread only
bool frames_held = false;       // program thread only
bool frames_paced = false;      // program thread only

std::int64_t now_ns() {
    return the_platform->now_ns();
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
    if (frames_held || session::output_behind() || session::line_free_ns() > now) return false;
    return session::repaint_pending() ||
           (screen_unshown() && now >= last_frame_ns + FrameIntervalNs);
}

void present() {
    if (!session::started() || frames_held) return;
    // The frame clock counts frames that showed something: a look that
    // found nothing new does not hold back the next change.
    const std::int64_t now = now_ns();
    if (session::present_frame()) last_frame_ns = now;
}

void screen_changed() {
    if (frames_paced) return;
    if (now_ns() - last_frame_ns >= FrameIntervalNs) present();
}

void hold_frames() {
    frames_held = true;
}

void pace_frames(bool paced) {
    frames_paced = paced;
}

bool terminal_free_by(std::int64_t steady_ns) {
    return !session::output_behind() && session::line_free_ns() <= steady_ns;
}

void wait_for_event(std::uint32_t seen) {
    frames_held = false;
    for (;;) {
        // Shown before blocking; while the terminal is behind, room on it
        // wakes the wait too, so the latest screen still gets there.
        present();
        if (event_count() != seen) break;
        the_platform->wait(line_wait_until(now_ns()), session::output_behind());
        if (event_count() != seen) break;
    }
    if (session::repaint_pending()) present();
}

void sleep_until(std::int64_t steady_ns) {
    const std::uint32_t seen = event_count();
    for (;;) {
        if (frame_due(now_ns()) && session::repaint_pending()) present();
        // A key or a signal ends the sleep: it is served at once, not after it.
        if (now_ns() >= steady_ns || event_count() != seen) break;
        // Only a repaint or room on a terminal that is behind ends the wait
        // early; the screen itself does not change while the program sleeps.
        const bool behind = !frames_held && session::output_behind();
        the_platform->wait(steady_ns, behind);
        if (behind) present();
    }
    if (frame_due(now_ns())) present();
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
    install_host_hooks({screen_changed, present, hold_frames, pace_frames, terminal_free_by,
                        wait_for_event, sleep_until, now_ns, wake, end});
}

} // namespace console::host
