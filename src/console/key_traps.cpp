// Function-key traps and the keyboard thread that records their presses.
#include "console/key_traps.h"

#include "console/frame_pacing.h"
#include "console/line_input.h"
#include "console/runtime_error.h"
#include "console/terminal_session.h"
#include "console/tty.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace console {

namespace detail {
std::atomic<bool> trap_ready{false};
} // namespace detail

namespace {

// --- The trap table ----------------------------------------------------------

// One bit per trap (bit key - 1). A key is On when its bit is in `on`, HeldBack
// when it is in `held_back`, Off otherwise. Keeping the flags as masks makes
// bringing trap_ready up to date a single AND, so a recording stays constant time.
struct KeyTraps {
    std::uint32_t on = 0;
    std::uint32_t held_back = 0;
    std::uint32_t pending = 0;
    std::array<KeyHandler, TrapCount> handler{};
};

// Guards every change of the table together with trap_ready, so that the
// keyboard thread's recording and each program-side change are indivisible
// with respect to each other. Held only for a few instructions on either side.
std::mutex traps_lock;
KeyTraps traps;

// Handler activations open right now; only the program's own thread touches it.
int open_activations = 0;

constexpr std::array<int, TrapCount> ServiceOrder = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 30, 31,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
};

constexpr bool is_trap_number(int key) {
    return key >= 1 && key <= TrapCount;
}

constexpr std::uint32_t bit_of(int key) {
    return std::uint32_t{1} << (key - 1);
}

void check_trap_number(int key, CallSite at) {
    if (!is_trap_number(key)) raise_runtime_error(error_code::IllegalArgument, at);
}

// Caller holds traps_lock.
void update_trap_ready() {
    detail::trap_ready.store((traps.pending & traps.on) != 0, std::memory_order_release);
}

// Caller holds traps_lock. The end of a handler: a held-back key is On again.
void end_handler(int key) {
    const auto bit = bit_of(key);
    if (traps.held_back & bit) {
        traps.held_back &= ~bit;
        traps.on |= bit;
    }
    update_trap_ready();
}

// Caller holds traps_lock. Takes the first key due for service: it is held
// back and its press counts as served. Key 0: no key qualifies.
struct ServedKey {
    int key = 0;
    KeyHandler handler = nullptr;
};
ServedKey take_next_key() {
    const auto due = traps.pending & traps.on;
    if (due == 0) return {};
    for (int key : ServiceOrder) {
        const auto bit = bit_of(key);
        const auto handler = traps.handler[key - 1];
        if ((due & bit) == 0 || handler == nullptr) continue;
        traps.on &= ~bit;
        traps.held_back |= bit;
        traps.pending &= ~bit;
        update_trap_ready();
        return {key, handler};
    }
    return {};
}

// Counts one open activation for as long as a handler runs. A handler that
// leaves for good (transfer_control unwinds through here) closes its
// activation too, but its key stays held back.
class Activation {
  public:
    Activation() { ++open_activations; }
    ~Activation() { --open_activations; }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
};

} // namespace

void enable_key_trap(int key, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    const auto bit = bit_of(key);
    if (traps.held_back & bit) return;
    traps.on |= bit;
    update_trap_ready();
}

void set_key_handler(int key, KeyHandler handler, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    traps.handler[key - 1] = handler;
}

void finish_key_handler(int key, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    end_handler(key);
}

void discard_key_press(int key, CallSite at) {
    check_trap_number(key, at);
    const std::lock_guard lock(traps_lock);
    traps.pending &= ~bit_of(key);
    update_trap_ready();
}

void detail::dispatch_key_traps(CallSite at) {
    ServedKey served;
    {
        const std::lock_guard lock(traps_lock);
        served = take_next_key();
    }
    if (served.key == 0) return;
    // Raised outside the lock: the error's way out stops the keyboard thread,
    // which may be waiting for it.
    if (open_activations >= HandlerReserve)
        raise_runtime_error(error_code::HandlerReserveExhausted, at);
    {
        const Activation activation;
        served.handler();
    }
    const std::lock_guard lock(traps_lock);
    end_handler(served.key);
}

bool intercept_key_press(int trap_number) {
    if (!is_trap_number(trap_number)) return false;
    {
        const std::lock_guard lock(traps_lock);
        const auto bit = bit_of(trap_number);
        if (((traps.on | traps.held_back) & bit) == 0) return false;
        traps.pending |= bit;
        update_trap_ready();
    }
    signal_event();
    return true;
}

void reset_key_traps() {
    const std::lock_guard lock(traps_lock);
    traps = KeyTraps{};
    update_trap_ready();
}

KeyTrapState key_trap_state(int key) {
    if (!is_trap_number(key)) return KeyTrapState::Off;
    const std::lock_guard lock(traps_lock);
    const auto bit = bit_of(key);
    if (traps.held_back & bit) return KeyTrapState::HeldBack;
    if (traps.on & bit) return KeyTrapState::On;
    return KeyTrapState::Off;
}

bool key_trap_pending(int key) {
    if (!is_trap_number(key)) return false;
    const std::lock_guard lock(traps_lock);
    return (traps.pending & bit_of(key)) != 0;
}

bool trap_ready() {
    return detail::trap_ready.load(std::memory_order_acquire);
}

int open_handler_activations() {
    return open_activations;
}

// --- The keyboard thread -------------------------------------------------------

namespace {

constexpr std::size_t InputChunk = 256;
// At the end, a paste still arriving gets this long to reach its end mark.
constexpr std::int64_t PasteDropBudgetNs = 150'000'000;
// Read in big pieces when nothing of it is kept.
constexpr std::size_t DroppedPasteChunk = 65536;

struct KeyboardLayer {
    std::thread thread;
    int wake_read = -1;
    int wake_write = -1;
    // Set before the wake that stops the thread: until when to drop a paste.
    std::atomic<std::int64_t> drop_paste_until{0};
};

// Never destroyed: the process may end (exit from any thread) while the
// thread still runs, and a joinable std::thread must not be destroyed.
KeyboardLayer* keyboard_layer = nullptr;

// Milliseconds until `deadline`, rounded up so the wait never ends before it.
int timeout_until(std::optional<KeyDecoder::TimePoint> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - KeyDecoder::Clock::now();
    if (left <= KeyDecoder::Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void settle_overdue(KeyDecoder& decoder, KeyDecoder::TimePoint now, std::vector<Keystroke>& keys) {
    if (const auto deadline = decoder.deadline(); deadline && *deadline <= now)
        decoder.expire(now, keys);
}

// Armed trap keys are taken here; everything else goes to the queue in order.
void deliver(const std::vector<Keystroke>& keys) {
    if (keys.empty()) return;
    for (const auto& key : keys) {
        const int trap = trap_number_of(key);
        if (trap == 0 || !intercept_key_press(trap)) push_keystroke(key);
    }
    signal_event();
}

// The terminal's answers are no keys: they go to the terminal session.
void pass_on_mode_report(KeyDecoder& decoder) {
    if (const auto report = decoder.take_mode_report())
        session::note_mode_report(report->mode, report->state);
}

// Reads the rest of a paste and drops it, so that none of it is left for
// the shell; a paste that does not end by `deadline_ns` is left as it is.
void drop_rest_of_paste(KeyDecoder& decoder, int input_fd, std::int64_t deadline_ns) {
    std::vector<std::uint8_t> bytes(DroppedPasteChunk);
    std::vector<Keystroke> dropped;
    while (decoder.in_paste()) {
        const std::int64_t left_ns = deadline_ns - tty::now_ns();
        if (left_ns <= 0) return;
        const int timeout_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
        if (tty::wait_for_input(input_fd, -1, timeout_ms) != tty::InputStatus::Ready) return;
        const long count = tty::read_input(input_fd, bytes);
        if (count < 0) return;
        decoder.feed(std::span(bytes.data(), static_cast<std::size_t>(count)),
                     KeyDecoder::Clock::now(), dropped);
        dropped.clear();
    }
}

void run_keyboard_layer(int input_fd, int wake_fd, const GlyphEncoding* encoding,
                        const std::atomic<std::int64_t>* drop_paste_until) {
    const tty::CrashStack crash_stack;
    KeyDecoder decoder;
    decoder.set_encoding(*encoding);
    std::array<std::uint8_t, InputChunk> bytes{};
    std::vector<Keystroke> keys;
    keys.reserve(4 * InputChunk);
    for (;;) {
        const auto status =
            tty::wait_for_input(input_fd, wake_fd, timeout_until(decoder.deadline()));
        if (status == tty::InputStatus::Woken) {
            drop_rest_of_paste(decoder, input_fd, drop_paste_until->load());
            return;
        }
        if (status == tty::InputStatus::Closed) terminal_lost();
        const auto now = KeyDecoder::Clock::now();
        settle_overdue(decoder, now, keys);
        if (status == tty::InputStatus::Ready) {
            const long count = tty::read_input(input_fd, bytes);
            if (count < 0) terminal_lost();
            decoder.feed(std::span(bytes.data(), static_cast<std::size_t>(count)), now, keys);
            pass_on_mode_report(decoder);
        }
        deliver(keys);
        keys.clear();
    }
}

} // namespace

bool start_keyboard_layer(int input_fd, const GlyphEncoding& encoding) {
    if (keyboard_layer != nullptr) return true;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* layer = new KeyboardLayer{{}, wake[0], wake[1]};
    try {
        layer->thread =
            std::thread(run_keyboard_layer, input_fd, wake[0], &encoding, &layer->drop_paste_until);
    } catch (const std::system_error&) {
        close(wake[0]);
        close(wake[1]);
        delete layer;
        return false;
    }
    keyboard_layer = layer;
    return true;
}

void stop_keyboard_layer() {
    auto* layer = keyboard_layer;
    if (layer == nullptr) return;
    // The thread itself may get here through terminal_lost: it is ending
    // anyway and cannot wait for itself.
    if (layer->thread.get_id() == std::this_thread::get_id()) return;
    keyboard_layer = nullptr;
    layer->drop_paste_until = tty::now_ns() + PasteDropBudgetNs;
    const std::uint8_t wake_byte = 1;
    while (write(layer->wake_write, &wake_byte, 1) < 0 && errno == EINTR) {}
    layer->thread.join();
    close(layer->wake_read);
    close(layer->wake_write);
    delete layer;
}

} // namespace console
