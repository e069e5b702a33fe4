#include "console/frame_pacing.h"

#include "console/terminal_session.h"
#include "console/text_screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

namespace console {
namespace {

constexpr std::int64_t FrameIntervalNs = 1'000'000'000 / 60;

std::int64_t last_frame_ns = 0; // program thread only
std::atomic<std::uint32_t> events{0};

} // namespace

void present_screen() {
    if (!session::started()) return;
    last_frame_ns = steady_clock_ns();
    session::present_frame();
}

void note_screen_change() {
    if (steady_clock_ns() - last_frame_ns >= FrameIntervalNs) present_screen();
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
    present_screen();
    events.wait(seen, std::memory_order_acquire);
    if (session::repaint_pending()) present_screen();
}

void signal_event() {
    events.fetch_add(1, std::memory_order_release);
    events.notify_all();
}

void sleep_until_ns(std::int64_t steady_ns) {
    for (;;) {
        const std::int64_t now = steady_clock_ns();
        if (now >= steady_ns) return;
        const bool dirty = screen().revision() != session::shown_revision();
        const std::int64_t frame_due = last_frame_ns + FrameIntervalNs;
        if (session::repaint_pending() || (dirty && now >= frame_due)) {
            present_screen();
            continue;
        }
        const std::int64_t wake = dirty ? std::min(steady_ns, frame_due) : steady_ns;
        const timespec until{static_cast<time_t>(wake / 1'000'000'000),
                             static_cast<long>(wake % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
}

} // namespace console
