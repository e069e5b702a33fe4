// The hooks, and the machine on its own until a host fills them in.
#include "machine/host_hooks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace machine {
namespace {
std::atomic<std::uint32_t> events{0};
} // namespace

// Declared with the program's waits (machine/step_clock.h); the count lives
// here with signal_event, which moves it.
std::uint32_t event_count() {
    return events.load(std::memory_order_acquire);
}

namespace {

// --- On its own -----------------------------------------------------------------

// A wait that tests the count under the lock and a wake that passes through
// it cannot miss each other.
std::mutex alone_lock;
std::condition_variable alone_woken;

void nothing_to_hold() {}

void wait_alone(std::uint32_t seen) {
    std::unique_lock lock(alone_lock);
    alone_woken.wait(lock, [seen] { return event_count() != seen; });
}

std::int64_t clock_alone() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A wake only makes the deadline be tested again, so events do not cut the sleep short; a deadline
// already past returns at once.
void sleep_alone(std::int64_t steady_ns) {
    std::unique_lock lock(alone_lock);
    const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(steady_ns)};
    alone_woken.wait_until(lock, until,
                           [until] { return std::chrono::steady_clock::now() >= until; });
}

// Nowhere to show it: a paced run's drawing is as good as shown at its moment.
bool at_rest_alone(std::int64_t due_ns) {
    if (due_ns == Unpaced) return false;
    sleep_alone(due_ns);
    return true;
}

void wake_alone() {
    { const std::lock_guard lock(alone_lock); }
    // Sleepers and event waiters share this condition variable: waking just one could pick a
    // sleeper and leave the waiter blocked.
    alone_woken.notify_all();
}

// With no host there is no terminal to give back and nowhere to report: a
// run that needs an end (a unit test of a run-time error) gives its own.
[[noreturn]] void end_alone(int, std::string_view) {
    std::terminate();
}

constexpr HostHooks Alone{at_rest_alone, nothing_to_hold, wait_alone, sleep_alone,
                          clock_alone,   wake_alone,      end_alone};
// Constant-initialised, so a host (or a test) may install its own before main.
HostHooks hooks = Alone;

} // namespace

HostHooks standalone_host_hooks() {
    return Alone;
}

HostHooks install_host_hooks(const HostHooks& installed) {
    const HostHooks replaced = hooks;
    hooks = installed;
    return replaced;
}

bool run_at_rest(std::int64_t due_ns) {
    return hooks.run_at_rest(due_ns);
}

void hold_frames_until_wait() {
    hooks.hold_frames_until_wait();
}

void wait_for_host_event(std::uint32_t seen) {
    hooks.wait_for_event(seen);
}

void signal_event() {
    // The count must rise before the wake, or a woken waiter would find it unchanged and block
    // again. The release pairs with the acquire in event_count(), so whoever sees the new count
    // also sees what was written before the signal.
    events.fetch_add(1, std::memory_order_release);
    hooks.wake();
}

std::int64_t steady_clock_ns() {
    return hooks.now_ns();
}

void sleep_until_ns(std::int64_t steady_ns) {
    hooks.sleep_until(steady_ns);
}

void end_process(int status, std::string_view report) {
    hooks.end(status, report);
    std::terminate(); // a hook that returned still ends the process
}

} // namespace machine
