#include "host/terminal_session.h"

#include "host/cell_frames.h"
#include "machine/text_grid.h"
#include "render/control_sequence.h"
#include "render/frame.h"
#include "render/frame_writer.h"
#include "render/terminal_handover.h"

#include <algorithm>
#include <array>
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

// Asked once, at the first take-over, for the frames to be drawn whole
// where the terminal knows how. The answer (DECRPM) comes with the keys:
// only a mode that is set or reset can be switched; one permanently set or
// reset (3, 4), or not recognised (0), is never asked for.
constexpr std::uint8_t ModeSet = 1;
constexpr std::uint8_t ModeReset = 2;

// `owned` is a lock-free flag so the crash handler can test and clear it;
// everything else goes under `mutex`.
struct Terminal {
    std::mutex mutex;
    render::FrameWriter writer;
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
    Platform* platform = nullptr; // set before any thread starts; read by the crash handler
    std::atomic<bool> owned{false};
    // Until the terminal has taken a byte of ours there is nothing to hand back.
    std::atomic<bool> sent_any{false};
    std::atomic<bool> ended{false};
    // While a take-over is under way: the crash hand-back waits for it, so
    // that the process never dies between its raw mode and its undoing.
    std::atomic<bool> taking{false};
    std::atomic<bool> repaint_requested{false};
    std::atomic<bool> synchronized_update_known{false};
    render::TerminalCapabilities capabilities;
    bool queried = false;
    // A frame gave the cursor a colour, which the hand-back gives back.
    std::atomic<bool> cursor_colour_set{false};
    // The hand-back by what the frames changed, [synchronized update
    // known][cursor colour set]: made before any thread starts, read by the
    // crash handler.
    std::array<std::array<std::string, 2>, 2> hand_backs;
    // Where the entry has no way back to the terminal's own cursor colour:
    // the hand-back that sets the colour it reported again, [synchronized
    // update known], made once the answer came and read only after.
    std::atomic<bool> cursor_colour_reported{false};
    std::array<std::string, 2> reported_colour_hand_backs;
    // A platform that draws cells takes the frames as cells, never bytes:
    // nothing is sent, so nothing is handed back but the modes.
    bool takes_cells = false;
    CellFrames cell_frames;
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

// Async-signal-safe: it only reads.
std::string_view hand_back_bytes() {
    const bool synchronized_update = terminal.synchronized_update_known;
    if (terminal.cursor_colour_set && terminal.cursor_colour_reported)
        return terminal.reported_colour_hand_backs[synchronized_update];
    return terminal.hand_backs[synchronized_update][terminal.cursor_colour_set];
}

// Caller holds the lock.
void adopt_synchronized_update() {
    if (!terminal.synchronized_update_known || terminal.capabilities.has_synchronized_update)
        return;
    terminal.capabilities.has_synchronized_update = true;
    terminal.writer.set_capabilities(terminal.capabilities);
}

// Caller holds the lock.
void adopt_cursor_colour() {
    if (!terminal.cursor_colour_reported || terminal.capabilities.cursor_colour_reported) return;
    terminal.capabilities.cursor_colour_reported = true;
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
    const std::int64_t from = std::max(terminal.line_free_ns.load(), terminal.platform->now_ns());
    terminal.line_free_ns = from + bytes * 1'000'000'000 / rate;
}

// Caller holds the lock.
bool line_busy() {
    return terminal.line_free_ns > terminal.platform->now_ns();
}

// Caller holds the lock. Gives the terminal what it takes now, without waiting.
void send_unsent() {
    if (unsent_bytes().empty()) return;
    const long taken = terminal.platform->write(unsent_bytes());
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
    const auto size = terminal.platform->window_size();
    terminal.writer.set_terminal_size(size.rows, size.columns);
    terminal.writer.invalidate();
    shown_screen = ~0ULL;
}

// Caller holds the lock. The frame as the cells that changed; the take-over
// bytes are a terminal's, and a repaint gives every cell.
bool present_cells() {
    terminal.take_over.clear();
    if (terminal.repaint_requested.exchange(false)) {
        terminal.cell_frames.invalidate();
        shown_screen = ~0ULL;
    }
    const auto& screen = machine::screen();
    if (screen.revision() == shown_screen) return false;
    shown_screen = screen.revision();
    return terminal.cell_frames.present(*terminal.platform, screen);
}

} // namespace

void set_terminal(Platform& platform, const render::TerminalCapabilities& capabilities,
                  const render::GlyphEncoding& encoding) {
    std::lock_guard lock(terminal.mutex);
    terminal.platform = &platform;
    terminal.takes_cells = platform.takes_cells();
    terminal.capabilities = capabilities;
    // Before the crash handler is set: nothing reads these bytes yet.
    for (const bool synchronized_update : {false, true})
        for (const bool cursor_colour : {false, true})
            terminal.hand_backs[synchronized_update][cursor_colour] =
                render::hand_back_sequence(capabilities, {synchronized_update, cursor_colour});
    terminal.writer.set_capabilities(capabilities);
    terminal.writer.set_glyph_encoding(encoding);
}

void note_mode_report(std::uint16_t mode, std::uint8_t state) {
    if (mode == render::sequence::SynchronizedUpdateMode &&
        (state == ModeSet || state == ModeReset))
        terminal.synchronized_update_known = true;
}

void note_cursor_colour(std::string_view colour) {
    std::lock_guard lock(terminal.mutex);
    // The first answer only: the crash handler may be reading the hand-back.
    if (terminal.cursor_colour_reported || !render::asks_cursor_colour(terminal.capabilities))
        return;
    for (const bool synchronized_update : {false, true})
        terminal.reported_colour_hand_backs[synchronized_update] =
            render::hand_back_sequence(terminal.capabilities, {synchronized_update, true, colour});
    terminal.cursor_colour_reported = true;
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
    // Read at every take-over: the line may have changed while stopped.
    terminal.line_bytes_per_second = terminal.platform->line_bytes_per_second();
    if (terminal.ended) {
        terminal.owned = false;
        terminal.platform->restore_modes(true);
        return true;
    }
    // Queued, never written here: the signal thread must not wait for the
    // terminal. Whatever was left unsent before a stop is moot now.
    forget_unsent();
    terminal.take_over = render::take_over_sequence(terminal.capabilities);
    // After the take-over, so that what a terminal that does not know the
    // query shows of it lands on the alternate screen, or, without one,
    // before the first frame's clear. Raw mode is already on: the answer is
    // never echoed.
    if (!terminal.queried && terminal.capabilities.reads_answers)
        terminal.take_over += render::sequence::SynchronizedUpdateQuery;
    if (!terminal.queried && render::asks_cursor_colour(terminal.capabilities))
        terminal.take_over += render::sequence::CursorColourQuery;
    terminal.queried = true;
    terminal.repaint_requested = true;
    return raw;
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
        if (terminal.sent_any && lock.owns_lock() && !output_dropped) unsent = unsent_bytes();
        if (terminal.sent_any) hand_back = hand_back_bytes();
        handed_back = true;
    }
    // On a line of its own, so the shell prompt comes below it.
    const std::string_view report_end = report.empty() ? "" : "\r\n";
    write_joined({unsent, hand_back, report, report_end}, deadline);
    if (handed_back && lock.owns_lock()) forget_unsent();
    // The terminal's own colour is back; a resumed frame sets it again.
    if (handed_back) terminal.cursor_colour_set = false;
}

void hand_back_after_crash() {
    // Ended first: neither a resume nor a late frame takes the terminal again.
    terminal.ended = true;
    wait_for_take_over();
    if (!terminal.owned.exchange(false)) return;
    terminal.platform->restore_modes(true);
    if (!terminal.sent_any) return;
    // The unsent rest of a frame is not safe to read here; the hand-back
    // starts with an escape, which cuts short any sequence left open.
    terminal.platform->write_before(hand_back_bytes(),
                                    terminal.platform->now_ns() + HandBackBudgetNs);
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
    if (terminal.takes_cells) return present_cells();
    send_unsent();
    // A terminal that is behind gets the latest screen once it has caught up:
    // the frames in between are never made.
    if (!unsent_bytes().empty() || line_busy()) return false;
    adopt_synchronized_update();
    adopt_cursor_colour();
    if (terminal.repaint_requested.exchange(false)) start_repaint();
    if (machine::screen().revision() == shown_screen && terminal.take_over.empty()) return false;
    if (!terminal.take_over.empty()) {
        terminal.unsent += terminal.take_over;
        terminal.take_over.clear();
        terminal.writer.assume_cursor_hidden();
    }
    terminal.writer.write_frame(render::frame_of(machine::screen()), terminal.unsent);
    // Before the bytes go out, so that a crash hand-back after them undoes it.
    if (terminal.writer.take_cursor_colour_sent()) terminal.cursor_colour_set = true;
    // While a huge window's border is being painted the screen counts as not
    // shown yet, so that frames go on until the border is whole.
    shown_screen = terminal.writer.border_pending() ? ~0ULL : machine::screen().revision();
    const bool made = !unsent_bytes().empty();
    send_unsent();
    return made;
}

bool output_behind() {
    std::lock_guard lock(terminal.mutex);
    // The rest of a huge window's border waits for room just as unsent bytes
    // do; on a slow line it waits for the line instead, like any frame.
    const bool waiting =
        !unsent_bytes().empty() || (terminal.writer.border_pending() && !line_busy());
    return terminal.owned && waiting;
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
    terminal.platform->stop_input();
    hand_back_terminal(report);
    terminal.platform->exit(status);
    std::_Exit(status); // no platform's exit returns; should one, the process still ends
}

} // namespace host::session
