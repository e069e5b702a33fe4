// The terminal unit for the page: the terminal is xterm.js, which takes every
// byte at once, keeps no modes to save and never hangs up. Waits yield to
// the page's event loop, and a wake is a call from the page, not a pipe.
#include "console/tty.h"
#include "host/web/page_bridge.h"

#include <chrono>
#include <cmath>

namespace console::tty {
namespace {

constexpr int StandardError = 2;
constexpr double NsPerMs = 1'000'000.0;

// One thread: set by a wake from the page, cleared by drain_wakes.
bool woken = false;

} // namespace

bool is_terminal(int) {
    return true;
}

bool save_modes(int) {
    return true;
}

// xterm.js has no line discipline: every key comes as typed, unechoed.
bool enter_raw_mode(int) {
    return true;
}

void restore_modes(int) {}

// Typed bytes reach the program as they come: none wait to be dropped.
void discard_input(int) {}

// The page's terminal is 80 x 25 and stays so; the page scales it to fit.
WindowSize window_size(int) {
    return {};
}

int open_output(int fd) {
    return fd;
}

// No line between the program and the page's terminal: nothing to pace to.
std::int64_t line_bytes_per_second(int) {
    return 0;
}

// The same clock as the keys' times: performance.now() in the page.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool write_all(int fd, std::string_view bytes) {
    if (fd == StandardError)
        web_host::report_to_console(bytes);
    else
        web_host::write_to_terminal(bytes);
    return true;
}

long write_some(int fd, std::string_view bytes) {
    write_all(fd, bytes);
    return static_cast<long>(bytes.size());
}

bool write_by(int fd, std::string_view bytes, std::int64_t) {
    return write_all(fd, bytes);
}

WakePipe open_wake_pipe() {
    return {};
}

void wake(const WakePipe&) {
    woken = true;
    web_host::wake_program();
}

void drain_wakes(const WakePipe&) {
    woken = false;
}

// The terminal always has room: only a wake or the deadline ends the wait.
void wait_for_wake_or_room(const WakePipe&, int, std::int64_t deadline_ns) {
    if (woken) return;
    if (deadline_ns < 0) return web_host::wait_for_wake(-1);
    const double left_ms = static_cast<double>(deadline_ns - now_ns()) / NsPerMs;
    if (left_ms <= 0) return;
    // Rounded up: a timer that fires early would only make the caller wait again.
    web_host::wait_for_wake(std::ceil(left_ms));
}

// The page hands typed bytes over itself (page_keyboard.cpp): there is no
// keyboard thread to read them.
InputStatus wait_for_input(int, int, int) {
    return InputStatus::Closed;
}

long read_input(int, std::span<std::uint8_t>) {
    return -1;
}

// No signals in a page: a crash is the page's own error.
// The page's stack needs no spare one: nothing is ever allocated.
CrashStack::CrashStack() = default;
CrashStack::~CrashStack() {
    (void)memory_;
}

} // namespace console::tty
