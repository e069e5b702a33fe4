#include "console/terminal_session.h"

#include "console/frame_writer.h"
#include "console/key_traps.h"
#include "console/text_screen.h"
#include "console/tty.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace console::session {
namespace {

constexpr int InputFd = STDIN_FILENO;
// The hand-back, and any report after it, gets this long in all: a terminal
// that stopped reading must not keep the program from ending.
constexpr std::int64_t HandBackBudgetNs = 200'000'000;
// Part of that budget spent waiting for the lock; it is only ever held for
// writes that do not wait, so this is plenty.
constexpr auto HandBackLockWait = std::chrono::milliseconds(50);

// Asked once, at the first take-over, for the frames to be drawn whole
// where the terminal knows how. The answer (DECRPM) comes with the keys.
constexpr std::uint16_t SynchronizedUpdateMode = 2026;
constexpr std::string_view SynchronizedUpdateQuery = "\x1b[?2026$p";
constexpr std::uint8_t ModeNotRecognised = 0;

// `owned` is a lock-free flag so the crash handler can test and clear it;
// everything else goes under `mutex`.
struct Terminal {
    std::mutex mutex;
    FrameWriter writer;
    // Bytes the terminal has not taken yet, from `unsent_from` on. The writer
    // counts them as shown: they always go out, ahead of anything newer.
    std::string unsent;
    std::size_t unsent_from = 0;
    // The take-over waits for the first frame, so that both go out as one.
    std::string take_over;
    // On a line of known speed, when it will have carried all we wrote: a
    // new frame waits for that, so that the frames in between are never made
    // and what arrives is the latest screen, not a queue of old ones.
    std::int64_t line_bytes_per_second = 0;
    std::atomic<std::int64_t> line_free_ns{0};
    int output_fd = -1; // set before any thread starts; read by the crash handler
    std::atomic<bool> owned{false};
    // Until the terminal has taken a byte of ours there is nothing to hand back.
    std::atomic<bool> sent_any{false};
    std::atomic<bool> ended{false};
    // While a take-over is under way: the crash hand-back waits for it, so
    // that the process never dies between its raw mode and its undoing.
    std::atomic<bool> taking{false};
    std::atomic<bool> repaint_requested{false};
    std::atomic<bool> synchronized_update_known{false};
    TerminalCapabilities capabilities;
    bool queried = false;
    std::string hand_back_bytes = hand_back_sequence(); // read by the crash handler
};

Terminal terminal;
bool program_started = false;       // program thread only
std::uint64_t shown_screen = ~0ULL; // program thread only

// A take-over runs to its end within this; past it, the crash hand-back goes
// on regardless (the crash may have come in the take-over's own thread).
constexpr std::int64_t TakeOverWaitNs = 50'000'000;

struct TakeOverUnderWay {
    TakeOverUnderWay() { terminal.taking = true; }
    ~TakeOverUnderWay() { terminal.taking = false; }
    TakeOverUnderWay(const TakeOverUnderWay&) = delete;
    TakeOverUnderWay& operator=(const TakeOverUnderWay&) = delete;
};

// Async-signal-safe.
void wait_for_take_over() {
    const std::int64_t give_up = tty::now_ns() + TakeOverWaitNs;
    const timespec pause{0, 1'000'000};
    while (terminal.taking && tty::now_ns() < give_up)
        nanosleep(&pause, nullptr);
}

// Waits a little for a frame in progress; past that the caller goes on unlocked.
std::unique_lock<std::mutex> lock_for_hand_back() {
    std::unique_lock lock(terminal.mutex, std::try_to_lock);
    const auto give_up = std::chrono::steady_clock::now() + HandBackLockWait;
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (void)lock.try_lock();
    }
    return lock;
}

// Caller holds the lock.
void adopt_synchronized_update() {
    if (!terminal.synchronized_update_known || terminal.capabilities.has_synchronized_update)
        return;
    terminal.capabilities.has_synchronized_update = true;
    terminal.writer.set_capabilities(terminal.capabilities);
}

// Caller holds the lock.
std::string_view unsent_bytes() {
    return std::string_view(terminal.unsent).substr(terminal.unsent_from);
}

// Caller holds the lock.
void forget_unsent() {
    terminal.unsent.clear();
    terminal.unsent_from = 0;
}

// Caller holds the lock.
void note_carried(long bytes) {
    const std::int64_t rate = terminal.line_bytes_per_second;
    if (rate == 0) return;
    const std::int64_t from = std::max(terminal.line_free_ns.load(), tty::now_ns());
    terminal.line_free_ns = from + bytes * 1'000'000'000 / rate;
}

// Caller holds the lock.
bool line_busy() {
    return terminal.line_free_ns > tty::now_ns();
}

// Caller holds the lock. Gives the terminal what it takes now, without waiting.
void send_unsent() {
    if (unsent_bytes().empty()) return;
    const long taken = tty::write_some(terminal.output_fd, unsent_bytes());
    // A terminal that is gone takes nothing more; the keyboard layer sees it end.
    if (taken < 0) return forget_unsent();
    if (taken > 0) {
        terminal.sent_any = true;
        note_carried(taken);
    }
    terminal.unsent_from += static_cast<std::size_t>(taken);
    if (unsent_bytes().empty()) forget_unsent();
}

// Caller holds the lock. The next frame repaints the whole window.
void start_repaint() {
    const auto size = tty::window_size(terminal.output_fd);
    terminal.writer.set_terminal_size(size.rows, size.columns);
    terminal.writer.invalidate();
    shown_screen = ~0ULL;
}

} // namespace

void set_terminal(const TerminalCapabilities& capabilities, const GlyphEncoding& encoding) {
    std::lock_guard lock(terminal.mutex);
    terminal.capabilities = capabilities;
    // Before the crash handler is set: nothing reads these bytes yet.
    terminal.hand_back_bytes = hand_back_sequence(capabilities);
    terminal.writer.set_capabilities(capabilities);
    terminal.writer.set_glyph_encoding(encoding);
}

void note_mode_report(std::uint16_t mode, std::uint8_t state) {
    if (mode == SynchronizedUpdateMode && state != ModeNotRecognised)
        terminal.synchronized_update_known = true;
}

bool started() {
    return program_started;
}

void mark_started() {
    program_started = true;
}

bool open_output(int fd) {
    terminal.output_fd = tty::open_output(fd);
    if (terminal.output_fd >= 0)
        terminal.line_bytes_per_second = tty::line_bytes_per_second(terminal.output_fd);
    return terminal.output_fd >= 0;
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
    const bool raw = tty::enter_raw_mode(InputFd);
    if (terminal.ended) {
        terminal.owned = false;
        tty::restore_modes(InputFd);
        return true;
    }
    // Queued, never written here: the signal thread must not wait for the
    // terminal. Whatever was left unsent before a stop is moot now.
    forget_unsent();
    terminal.take_over = take_over_sequence(terminal.capabilities);
    // After the take-over, so that what a terminal that does not know the
    // query shows of it lands on the alternate screen, or, without one,
    // before the first frame's clear. Raw mode is already on: the answer is
    // never echoed.
    if (!terminal.queried) terminal.take_over += SynchronizedUpdateQuery;
    terminal.queried = true;
    terminal.repaint_requested = true;
    return raw;
}

void hand_back_terminal(std::string_view report) {
    const std::int64_t deadline = tty::now_ns() + HandBackBudgetNs;
    const auto lock = lock_for_hand_back();
    std::string bytes;
    if (terminal.owned.exchange(false)) {
        // The modes first: setting them does not wait for output. What was
        // typed for the program and not read must not run in the shell.
        tty::restore_modes(InputFd);
        tty::discard_input(InputFd);
        // The rest of a frame cut short goes first, so no sequence is left open.
        if (terminal.sent_any && lock.owns_lock()) bytes = unsent_bytes();
        if (terminal.sent_any) bytes += terminal.hand_back_bytes;
        if (lock.owns_lock()) forget_unsent();
    }
    // On a line of its own, so the shell prompt comes below it.
    if (!report.empty()) bytes.append(report).append("\r\n");
    if (!bytes.empty()) tty::write_by(terminal.output_fd, bytes, deadline);
}

void hand_back_after_crash() {
    // Ended first: neither a resume nor a late frame takes the terminal again.
    terminal.ended = true;
    wait_for_take_over();
    if (!terminal.owned.exchange(false)) return;
    tty::restore_modes(InputFd);
    tty::discard_input(InputFd);
    if (!terminal.sent_any) return;
    // The unsent rest of a frame is not safe to read here; the hand-back
    // starts with an escape, which cuts short any sequence left open.
    tty::write_by(terminal.output_fd, terminal.hand_back_bytes, tty::now_ns() + HandBackBudgetNs);
}

void finish_without_memory(int status, std::string_view report) {
    hand_back_after_crash();
    // The modes are the user's again, so the line ends as the report's does.
    const std::int64_t deadline = tty::now_ns() + HandBackBudgetNs;
    if (tty::write_by(terminal.output_fd, report, deadline))
        tty::write_by(terminal.output_fd, "\r\n", deadline);
    _exit(status);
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
    send_unsent();
    // A terminal that is behind gets the latest screen once it has caught up:
    // the frames in between are never made.
    if (!unsent_bytes().empty() || line_busy()) return false;
    adopt_synchronized_update();
    if (terminal.repaint_requested.exchange(false)) start_repaint();
    if (screen().revision() == shown_screen && terminal.take_over.empty()) return false;
    terminal.unsent += terminal.take_over;
    terminal.take_over.clear();
    terminal.writer.write_frame(frame_of(screen()), terminal.unsent);
    // While a huge window's border is being painted the screen counts as not
    // shown yet, so that frames go on until the border is whole.
    shown_screen = terminal.writer.border_pending() ? ~0ULL : screen().revision();
    const bool made = !unsent_bytes().empty();
    send_unsent();
    return made;
}

int output_backlog() {
    std::lock_guard lock(terminal.mutex);
    // The rest of a huge window's border waits for room just as unsent bytes
    // do; on a slow line it waits for the line instead, like any frame.
    const bool waiting =
        !unsent_bytes().empty() || (terminal.writer.border_pending() && !line_busy());
    return terminal.owned && waiting ? terminal.output_fd : -1;
}

std::int64_t line_free_ns() {
    return terminal.line_free_ns;
}

std::uint64_t shown_revision() {
    return shown_screen;
}

void mark_ended() {
    terminal.ended = true;
}

void finish_process(int status, std::string_view report) {
    terminal.ended = true;
    stop_keyboard_layer();
    hand_back_terminal(report);
    _exit(status);
}

} // namespace console::session
