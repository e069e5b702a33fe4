#include "console/terminal_session.h"

#include "console/frame_writer.h"
#include "console/key_traps.h"
#include "console/text_screen.h"
#include "console/tty.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace console::session {
namespace {

constexpr int InputFd = STDIN_FILENO;
constexpr int OutputFd = STDOUT_FILENO;
// How long the hand-back waits for a frame in progress, and for the terminal
// to take its bytes, before it goes ahead: a terminal that stopped reading
// must not keep the program from ending.
constexpr auto HandBackLockWait = std::chrono::milliseconds(200);
constexpr int HandBackWriteWaitMs = 500;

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
    std::string frame_bytes;
    std::atomic<bool> owned{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> repaint_requested{false};
    std::atomic<bool> synchronized_update_known{false};
    TerminalCapabilities capabilities;
    bool queried = false;
    std::string hand_back_bytes = hand_back_sequence(); // read by the crash handler
};

Terminal terminal;
bool program_started = false;       // program thread only
std::uint64_t shown_screen = ~0ULL; // program thread only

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

} // namespace

void set_terminal(const TerminalCapabilities& capabilities, const GlyphEncoding& encoding) {
    std::lock_guard lock(terminal.mutex);
    terminal.capabilities = capabilities;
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

void take_terminal() {
    std::lock_guard lock(terminal.mutex);
    // Tested under the lock: an end that has begun wins over a resume.
    if (terminal.ended) return;
    tty::enter_raw_mode(InputFd);
    // The query goes first, so that the first frame's clear wipes whatever a
    // terminal that does not know it makes of it. Raw mode is already on:
    // the answer is never echoed.
    std::string bytes = terminal.queried ? "" : std::string(SynchronizedUpdateQuery);
    terminal.queried = true;
    bytes += take_over_sequence();
    tty::write_all(OutputFd, bytes);
    terminal.owned = true;
    terminal.repaint_requested = true;
}

void hand_back_terminal() {
    const auto lock = lock_for_hand_back();
    if (!terminal.owned.exchange(false)) return;
    tty::restore_modes(InputFd);
    tty::write_within(OutputFd, terminal.hand_back_bytes, HandBackWriteWaitMs);
}

void hand_back_after_crash() {
    if (!terminal.owned.exchange(false)) return;
    tty::restore_modes(InputFd);
    tty::write_within(OutputFd, terminal.hand_back_bytes, HandBackWriteWaitMs);
}

void request_repaint() {
    terminal.repaint_requested = true;
}

bool repaint_pending() {
    return terminal.repaint_requested && terminal.owned;
}

void present_frame() {
    if (!program_started) return;
    std::lock_guard lock(terminal.mutex);
    if (!terminal.owned) return;
    adopt_synchronized_update();
    if (terminal.repaint_requested.exchange(false)) {
        const auto size = tty::window_size(OutputFd);
        terminal.writer.set_terminal_size(size.rows, size.columns);
        terminal.writer.invalidate();
        shown_screen = ~0ULL;
    }
    if (screen().revision() == shown_screen) return;
    terminal.frame_bytes.clear();
    terminal.writer.write_frame(frame_of(screen()), terminal.frame_bytes);
    tty::write_all(OutputFd, terminal.frame_bytes);
    shown_screen = screen().revision();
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
    hand_back_terminal();
    // On a line of its own, so the shell prompt comes below it.
    if (!report.empty()) tty::write_all(OutputFd, std::string(report) + "\r\n");
    _exit(status);
}

} // namespace console::session
