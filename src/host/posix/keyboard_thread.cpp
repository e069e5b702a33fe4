#include "host/posix/keyboard_thread.h"

#include "host/host.h"
#include "host/posix/signals.h"
#include "host/posix/tty.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace console {
namespace {

constexpr std::size_t InputChunk = 256;
constexpr std::int64_t NsPerMs = 1'000'000;
// At the end, a paste still arriving is read and dropped while it keeps
// coming: a pause this long means the terminal sends no more of it now...
constexpr std::int64_t PasteQuietNs = 1'000'000'000;
// ...and however fast it comes, the end waits no longer than this for it.
constexpr std::int64_t PasteDropLimitNs = 5'000'000'000;
// Read in big pieces when nothing of it is kept.
constexpr std::size_t DroppedPasteChunk = 65536;

// What the thread is doing, as the end sees it: a thread waiting outside a
// paste has nothing left to read, so the end need not wait for it.
enum class ReaderState { Waiting, WaitingInPaste, Reading, Stopped };

struct KeyboardLayer {
    std::thread thread;
    tty::WakePipe stop;
    // Set before the wake that stops the thread: until when to drop a paste.
    std::atomic<std::int64_t> drop_paste_until{0};
    std::atomic<ReaderState> state{ReaderState::Waiting};
};

// Never destroyed: the process may end (exit from any thread) while the
// thread still runs, and a joinable std::thread must not be destroyed.
KeyboardLayer* keyboard_layer = nullptr;

// Milliseconds until `deadline_ns`, rounded up so the wait never ends before it.
int timeout_until(std::int64_t deadline_ns) {
    if (deadline_ns < 0) return -1;
    const std::int64_t left = deadline_ns - tty::now_ns();
    if (left <= 0) return 0;
    return static_cast<int>((left + NsPerMs - 1) / NsPerMs);
}

// Reads the rest of a paste and drops it, so that none of it is left for
// the shell; a paste that pauses, or does not end by `deadline_ns`, is left
// as it is. A loaded machine reads slowly, so the bound is on the pauses.
void drop_rest_of_paste(host::TypedInput& input, int input_fd, std::int64_t deadline_ns) {
    if (!input.in_paste()) return;
    std::vector<std::uint8_t> bytes(DroppedPasteChunk);
    while (input.in_paste()) {
        const int timeout_ms = timeout_until(std::min(deadline_ns, tty::now_ns() + PasteQuietNs));
        if (timeout_ms <= 0) return;
        if (tty::wait_for_input(input_fd, -1, timeout_ms) != tty::InputStatus::Ready) return;
        const long count = tty::read_input(input_fd, bytes);
        if (count < 0) return;
        input.drop(std::span(bytes.data(), static_cast<std::size_t>(count)), tty::now_ns());
    }
}

// False once the end has come: then nothing more is read.
bool begin_reading(std::atomic<ReaderState>& state) {
    ReaderState waiting = state.load();
    while (waiting != ReaderState::Stopped)
        if (state.compare_exchange_weak(waiting, ReaderState::Reading)) return true;
    return false;
}

void run_keyboard_layer(int input_fd, int stop_fd, const GlyphEncoding* encoding,
                        void (*terminal_lost)(), KeyboardLayer* layer) {
    const signals::CrashStack crash_stack;
    host::TypedInput input(*encoding);
    std::array<std::uint8_t, InputChunk> bytes{};
    std::int64_t deadline_ns = -1;
    for (;;) {
        const auto status = tty::wait_for_input(input_fd, stop_fd, timeout_until(deadline_ns));
        if (status == tty::InputStatus::Woken || !begin_reading(layer->state)) {
            drop_rest_of_paste(input, input_fd, layer->drop_paste_until.load());
            return;
        }
        long count = 0;
        if (status == tty::InputStatus::Ready) count = tty::read_input(input_fd, bytes);
        if (status == tty::InputStatus::Closed || count < 0) {
            if (terminal_lost != nullptr) terminal_lost();
            return;
        }
        const std::int64_t now = tty::now_ns();
        deadline_ns =
            count > 0 ? input.arrived(std::span(bytes.data(), static_cast<std::size_t>(count)), now)
                      : input.settle(now);
        layer->state = input.in_paste() ? ReaderState::WaitingInPaste : ReaderState::Waiting;
    }
}

} // namespace

bool start_keyboard_layer(int input_fd, const GlyphEncoding& encoding, void (*terminal_lost)()) {
    if (keyboard_layer != nullptr) return true;
    const tty::WakePipe stop = tty::open_wake_pipe();
    if (stop.read_end < 0) return false;
    auto* layer = new KeyboardLayer{{}, stop};
    try {
        layer->thread = std::thread(run_keyboard_layer, input_fd, stop.read_end, &encoding,
                                    terminal_lost, layer);
    } catch (const std::system_error&) {
        tty::close_wake_pipe(layer->stop);
        delete layer;
        return false;
    }
    keyboard_layer = layer;
    return true;
}

void end_keyboard_layer() {
    auto* layer = keyboard_layer;
    if (layer == nullptr) return;
    ReaderState waiting = ReaderState::Waiting;
    if (!layer->state.compare_exchange_strong(waiting, ReaderState::Stopped)) {
        stop_keyboard_layer();
        return;
    }
    // Idle and outside a paste: the thread reads nothing more and ends by
    // itself, beside the hand-back; the layer stays, as the thread uses it.
    keyboard_layer = nullptr;
    tty::wake(layer->stop);
    layer->thread.detach();
}

void stop_keyboard_layer() {
    auto* layer = keyboard_layer;
    if (layer == nullptr) return;
    // The thread itself may get here through terminal_lost: it is ending
    // anyway and cannot wait for itself.
    if (layer->thread.get_id() == std::this_thread::get_id()) return;
    keyboard_layer = nullptr;
    layer->drop_paste_until = tty::now_ns() + PasteDropLimitNs;
    tty::wake(layer->stop);
    layer->thread.join();
    tty::close_wake_pipe(layer->stop);
    delete layer;
}

} // namespace console
