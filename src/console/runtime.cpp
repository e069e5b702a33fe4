// Start-up, the orderly end, run-time errors, and the terminal's life cycle.
#include "console/runtime.h"

#include "console/frame_writer.h"
#include "console/key_traps.h"
#include "console/text_screen.h"
#include "console/tty.h"

#include <atomic>
#include <cfenv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace console {
namespace {

constexpr int InputFd = STDIN_FILENO;
constexpr int OutputFd = STDOUT_FILENO;
constexpr std::int64_t FrameIntervalNs = 1'000'000'000 / 60;
// How long the hand-back waits for a frame in progress, and for the terminal
// to take its bytes, before it goes ahead: a terminal that stopped reading
// must not keep the program from ending.
constexpr auto HandBackLockWait = std::chrono::milliseconds(200);
constexpr int HandBackWriteWaitMs = 500;

constexpr std::string_view NotATerminalMessage =
    "cupidometron: standard input and output must be a terminal\n";
constexpr std::string_view NoKeyboardMessage = "cupidometron: cannot start reading the keyboard\n";

// Each unit of the program gets its own ten thousands: a place reads as
// unit * 10000 + line, so it stays the same from run to run.
constexpr std::string_view ProgramUnits[] = {
    "program_flow.cpp",
    "data_entry.cpp",
    "affinity_score.cpp",
    "result_screen.cpp",
};
constexpr std::uint32_t OtherUnit = 9;

std::string_view base_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The terminal as this process holds it. `owned` is a lock-free flag so the
// crash handler can test and clear it; everything else goes under `mutex`,
// which keeps a frame and the hand-back from interleaving their bytes.
struct Terminal {
    std::mutex mutex;
    FrameWriter writer;
    std::string frame_bytes;
    std::atomic<bool> owned{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> repaint_requested{false};
    std::string hand_back_bytes; // built once, read by the crash handler
};

Terminal terminal;
bool program_started = false;         // program thread only
std::uint64_t shown_revision = ~0ULL; // program thread only
std::int64_t last_frame_ns = 0;       // program thread only
std::atomic<std::uint32_t> events{0};

void take_terminal() {
    std::lock_guard lock(terminal.mutex);
    // Tested under the lock: an end that has begun wins over a resume.
    if (terminal.ended) return;
    tty::enter_raw_mode(InputFd);
    tty::write_all(OutputFd, take_over_sequence());
    terminal.owned = true;
    terminal.repaint_requested = true;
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

void hand_back_terminal() {
    const auto lock = lock_for_hand_back();
    if (!terminal.owned.exchange(false)) return;
    tty::restore_modes(InputFd);
    tty::write_within(OutputFd, terminal.hand_back_bytes, HandBackWriteWaitMs);
}

// Async-signal-safe: no lock, no allocation.
void hand_back_after_crash() {
    if (!terminal.owned.exchange(false)) return;
    tty::restore_modes(InputFd);
    tty::write_within(OutputFd, terminal.hand_back_bytes, HandBackWriteWaitMs);
}

// Signals from outside, handled on their own thread, outside signal context.
void watch_signals() {
    for (;;) {
        const int signal = tty::wait_for_signal();
        switch (signal) {
        case SIGWINCH:
            terminal.repaint_requested = true;
            signal_event();
            break;
        case SIGTSTP:
            hand_back_terminal();
            tty::stop_process();
            break;
        case SIGCONT:
            take_terminal();
            signal_event();
            break;
        default: // SIGTERM, SIGHUP, SIGINT, SIGQUIT and the other ending signals
            terminal.ended = true;
            hand_back_terminal();
            tty::die_by_signal(signal);
        }
    }
}

struct TransferRequest {
    Routine routine;
};

// Handlers that leave for good unwind to here, so no stack builds up from
// one test to the next.
[[noreturn]] void run_program(Routine first) {
    Routine next = first;
    for (;;) {
        try {
            next();
            end_program();
        } catch (const TransferRequest& request) {
            next = request.routine;
        }
    }
}

[[noreturn]] void finish_process(int status) {
    terminal.ended = true;
    stop_keyboard_layer();
    hand_back_terminal();
    _exit(status);
}

void read_startup_settings() {
    // The coprocessor choice and the display adapter settings have no
    // counterpart on a terminal: they are read and change nothing.
    for (const char* name : {"87", "CGASNOWCHK", "HERC", "VGA"})
        (void)read_setting(name);
}

} // namespace

std::uint32_t place_of(CallSite site) {
    const auto name = base_name(site.file_name());
    std::uint32_t unit = OtherUnit;
    for (std::uint32_t i = 0; i < std::size(ProgramUnits); ++i)
        if (ProgramUnits[i] == name) unit = i + 1;
    return unit * 10000 + site.line() % 10000;
}

std::string runtime_error_report(std::uint16_t code, std::uint32_t place) {
    std::string report = "Error " + std::to_string(code);
    if (code < 241) report += " at pgm-ctr: " + std::to_string(place);
    return report;
}

Setting read_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return Setting::Unset;
    switch (value[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return Setting::Yes;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return Setting::No;
    default: return Setting::Unset;
    }
}

void start_program(Routine program_main) {
    read_startup_settings();
    if (!tty::is_terminal(InputFd) || !tty::is_terminal(OutputFd)) {
        tty::write_all(STDERR_FILENO, NotATerminalMessage);
        _exit(1);
    }
    // Before any thread exists, so that every thread inherits the mask.
    tty::block_handled_signals();
    tty::save_modes(InputFd);
    terminal.hand_back_bytes = hand_back_sequence();
    tty::on_crash(hand_back_after_crash);
    std::thread(watch_signals).detach();
    take_terminal();
    if (!start_keyboard_layer(InputFd)) {
        hand_back_terminal();
        tty::write_all(STDERR_FILENO, NoKeyboardMessage);
        _exit(1);
    }
    open_screen();
    program_started = true;
    run_program(program_main);
}

void init_program() {
    reset_key_traps();
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    clear_arith_fault();
}

void end_program() {
    close_screen();
    if (!program_started) std::exit(0);
    present_screen();
    finish_process(0);
}

void raise_runtime_error(std::uint16_t code, CallSite at) {
    raise_runtime_error(code, place_of(at));
}

void raise_runtime_error(std::uint16_t code, std::uint32_t place) {
    if (pending_arith_fault() != 0) code = pending_arith_fault();
    clear_arith_fault();
    const std::string report = runtime_error_report(code, place);
    // The grid records the report as the screen would show it ...
    TextScreen& grid = screen();
    grid.close_screen();
    grid.set_colour(7, 0);
    grid.end_line();
    grid.put_text(report);
    if (!program_started) {
        tty::write_all(STDERR_FILENO, report + "\n");
        std::exit(1);
    }
    // ... and the user reads it on the terminal's own screen, after the
    // hand-back, on a line of its own so the shell prompt comes below it.
    terminal.ended = true;
    stop_keyboard_layer();
    hand_back_terminal();
    tty::write_all(OutputFd, report + "\r\n");
    _exit(1);
}

void terminal_lost() {
    terminal.ended = true;
    hand_back_terminal();
    tty::die_by_signal(SIGHUP);
}

void transfer_control(Routine routine) {
    throw TransferRequest{routine};
}

void present_screen() {
    if (!program_started) return;
    std::lock_guard lock(terminal.mutex);
    if (!terminal.owned) return;
    if (terminal.repaint_requested.exchange(false)) {
        const auto size = tty::window_size(OutputFd);
        terminal.writer.set_terminal_size(size.rows, size.columns);
        terminal.writer.invalidate();
        shown_revision = ~0ULL;
    }
    last_frame_ns = steady_clock_ns();
    if (screen().revision() == shown_revision) return;
    terminal.frame_bytes.clear();
    terminal.writer.write_frame(frame_of(screen()), terminal.frame_bytes);
    tty::write_all(OutputFd, terminal.frame_bytes);
    shown_revision = screen().revision();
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
    if (terminal.repaint_requested) present_screen();
}

void signal_event() {
    events.fetch_add(1, std::memory_order_release);
    events.notify_all();
}

void sleep_until_ns(std::int64_t steady_ns) {
    for (;;) {
        const std::int64_t now = steady_clock_ns();
        if (now >= steady_ns) return;
        const bool dirty = screen().revision() != shown_revision;
        const std::int64_t frame_due = last_frame_ns + FrameIntervalNs;
        if ((terminal.repaint_requested && terminal.owned) || (dirty && now >= frame_due)) {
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
