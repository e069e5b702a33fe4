#include "host/terminal_session.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>

namespace host::session {
namespace {

// The hand-back, and any report after it, gets this long in all: a terminal
// that stopped reading must not keep the program from ending.
constexpr std::int64_t HandBackBudgetNs = 200'000'000;
// Part of that budget spent waiting for the lock; it is only ever held for
// writes that do not wait, so this is plenty.
constexpr auto HandBackLockWait = std::chrono::milliseconds(50);

// `owned` is a lock-free flag so the crash handler can test and clear it;
// the output's own state goes under `mutex`.
struct Terminal {
    std::mutex mutex;
    Platform* platform = nullptr;  // set before any thread starts; read by the crash handler
    FrameOutput* output = nullptr; // likewise
    std::atomic<bool> owned{false};
    std::atomic<bool> ended{false};
    // While a take-over is under way: the crash hand-back waits for it, so
    // that the process never dies between its raw mode and its undoing.
    std::atomic<bool> taking{false};
    std::atomic<bool> repaint_requested{false};
};

Terminal terminal;
bool program_started = false; // program thread only

// A take-over runs to its end within this; past it, the crash hand-back goes
// on regardless (the crash may have come in the take-over's own thread).
constexpr std::int64_t TakeOverWaitNs = 50'000'000;

struct TakeOverUnderWay {
    TakeOverUnderWay() { terminal.taking = true; }
    ~TakeOverUnderWay() { terminal.taking = false; }
    TakeOverUnderWay(const TakeOverUnderWay&) = delete;
    TakeOverUnderWay& operator=(const TakeOverUnderWay&) = delete;
};

// Async-signal-safe. It spins: a crash hand-back is no time to ask the
// platform for a sleep, and a take-over takes a few system calls.
void wait_for_take_over() {
    const std::int64_t give_up = terminal.platform->now_ns() + TakeOverWaitNs;
    while (terminal.taking && terminal.platform->now_ns() < give_up) {}
}

// Waits a little for a frame in progress; past that the caller goes on
// unlocked. It spins: a frame holds the lock only while it hands its bytes to
// a write that does not wait, and the end is no time to ask for a sleep.
std::unique_lock<std::mutex> lock_for_hand_back() {
    std::unique_lock lock(terminal.mutex, std::try_to_lock);
    const auto give_up = std::chrono::steady_clock::now() + HandBackLockWait;
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < give_up)
        (void)lock.try_lock();
    return lock;
}

// Writes the pieces as one; a lone piece goes out as it is, so the usual
// end allocates nothing while the other threads are ending.
void write_joined(std::initializer_list<std::string_view> pieces, std::int64_t deadline) {
    std::string_view lone;
    std::size_t nonempty = 0;
    for (const std::string_view piece : pieces)
        if (!piece.empty()) lone = piece, ++nonempty;
    if (nonempty == 0) return;
    if (nonempty == 1) {
        terminal.platform->write_before(lone, deadline);
        return;
    }
    std::string bytes;
    for (const std::string_view piece : pieces)
        bytes += piece;
    terminal.platform->write_before(bytes, deadline);
}

} // namespace

void set_output(Platform& platform, FrameOutput& output) {
    std::lock_guard lock(terminal.mutex);
    terminal.platform = &platform;
    terminal.output = &output;
}

void note_mode_report(std::uint16_t mode, std::uint8_t state) {
    terminal.output->note_mode_report(mode, state);
}

void note_cursor_colour(std::string_view colour) {
    std::lock_guard lock(terminal.mutex);
    terminal.output->note_cursor_colour(colour);
}

bool started() {
    return program_started;
}

void mark_started() {
    program_started = true;
}

bool take_terminal() {
    std::lock_guard lock(terminal.mutex);
    const TakeOverUnderWay under_way;
    // Tested under the lock: an end that has begun wins over a resume.
    if (terminal.ended) return true;
    // Owned before raw mode goes on, and the end tested again after: a crash
    // hand-back, which takes no lock but waits for this to finish, either
    // puts the modes back after ours or has ended the terminal first, and
    // ours are undone here.
    terminal.owned = true;
    const bool raw = terminal.platform->enter_program_modes();
    if (terminal.ended) {
        terminal.owned = false;
        terminal.platform->restore_modes(true);
        return true;
    }
    terminal.output->taken(*terminal.platform);
    terminal.repaint_requested = true;
    return raw;
}

void hand_back_terminal(std::string_view report) {
    const std::int64_t deadline = terminal.platform->now_ns() + HandBackBudgetNs;
    const auto lock = lock_for_hand_back();
    std::string_view unsent;
    std::string_view hand_back;
    bool handed_back = false;
    if (terminal.owned.exchange(false)) {
        // The modes first: setting them does not wait for output. What was
        // typed for the program and not read must not run in the shell. At
        // the end, frames still queued for the terminal are dropped where
        // they can be, so that the shell comes back at once on a slow line;
        // a stop keeps them, as the resume's repaint follows them.
        const bool output_dropped = terminal.platform->restore_modes(terminal.ended);
        // Otherwise the rest of a frame cut short goes first, so no sequence
        // is left open; after a drop the hand-back's leading escape ends any.
        if (lock.owns_lock() && !output_dropped) unsent = terminal.output->unsent();
        hand_back = terminal.output->hand_back_bytes();
        handed_back = true;
    }
    // On a line of its own, so the shell prompt comes below it.
    const std::string_view report_end = report.empty() ? "" : "\r\n";
    write_joined({unsent, hand_back, report, report_end}, deadline);
    if (handed_back) terminal.output->handed_back(lock.owns_lock());
}

void hand_back_after_crash() {
    // Ended first: neither a resume nor a late frame takes the terminal again.
    terminal.ended = true;
    wait_for_take_over();
    if (!terminal.owned.exchange(false)) return;
    terminal.platform->restore_modes(true);
    // The unsent rest of a frame is not safe to read here; the hand-back
    // starts with an escape, which cuts short any sequence left open.
    const std::string_view hand_back = terminal.output->hand_back_bytes();
    if (hand_back.empty()) return;
    terminal.platform->write_before(hand_back, terminal.platform->now_ns() + HandBackBudgetNs);
}

void finish_without_memory(int status, std::string_view report) {
    hand_back_after_crash();
    // The modes are the user's again, so the line ends as the report's does.
    const std::int64_t deadline = terminal.platform->now_ns() + HandBackBudgetNs;
    if (terminal.platform->write_before(report, deadline))
        terminal.platform->write_before("\r\n", deadline);
    terminal.platform->exit(status);
    std::_Exit(status); // no platform's exit returns; should one, the process still ends
}

void request_repaint() {
    terminal.repaint_requested = true;
}

bool repaint_pending() {
    return terminal.repaint_requested && terminal.owned;
}

bool present_frame() {
    if (!program_started) return false;
    std::lock_guard lock(terminal.mutex);
    if (!terminal.owned || terminal.ended) return false;
    // A terminal that is behind gets the latest screen once it has caught up:
    // the frames in between are never made.
    if (!terminal.output->caught_up(*terminal.platform)) return false;
    return terminal.output->present(*terminal.platform, terminal.repaint_requested.exchange(false));
}

bool output_behind() {
    std::lock_guard lock(terminal.mutex);
    return terminal.owned && terminal.output->behind(*terminal.platform);
}

std::int64_t line_free_ns() {
    return terminal.output->line_free_ns();
}

std::uint64_t shown_revision() {
    return terminal.output->shown_revision();
}

void mark_ended() {
    terminal.ended = true;
}

void finish_process(int status, std::string_view report) {
    terminal.ended = true;
    terminal.platform->stop_input();
    hand_back_terminal(report);
    terminal.platform->exit(status);
    std::_Exit(status); // no platform's exit returns; should one, the process still ends
}

} // namespace host::session
