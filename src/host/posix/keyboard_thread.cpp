#include "host/posix/keyboard_thread.h"

#include "host/host.h"
#include "host/posix/signals.h"
#include "host/posix/trace.h"
#include "host/posix/tty.h"
#include "host/typed_input.h"
#include "render/key_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace host::posix {
namespace {

constexpr std::size_t InputChunk = 256;
constexpr std::int64_t NsPerMs = 1'000'000;
// At the end, a paste still arriving, or any input still coming faster
// than anyone types, is read and dropped while it keeps coming: a pause this
// long means the terminal sends no more of it now, as the decoder takes a
// marked paste to be over...
constexpr std::int64_t PasteQuietNs =
    std::chrono::nanoseconds(render::KeyDecoder::PasteQuiet).count();
// ...and however fast it comes, the end waits no longer than this for it.
constexpr std::int64_t PasteDropLimitNs = 5'000'000'000;
// Read in big pieces when nothing of it is kept.
constexpr std::size_t DroppedPasteChunk = 65536;
// Two arrivals this close together are no typing: a terminal sends each key
// in one piece, and even a key held down repeats at least 30 ms apart. A
// paste the terminal does not mark (a serial line, a multiplexer pasting
// plainly) shows up so, or as bytes already waiting when the end comes.
constexpr std::int64_t TypingGapNs = 10'000'000;

// What the thread is doing, as the end sees it: a thread waiting outside a
// paste has nothing left to read, so the end need not wait for it.
enum class ReaderState { Waiting, WaitingInPaste, Reading, Stopped };

struct KeyboardLayer {
    KeyboardLayer(tty::WakePipe stop_pipe, int input, const render::GlyphEncoding& encoding)
        : stop(stop_pipe), input_fd(input), typed(encoding) {}

    std::thread thread;
    tty::WakePipe stop;
    int input_fd = -1;
    // The thread's, until it has ended; then the end's, to drop what still comes.
    host::TypedInput typed;
    std::atomic<ReaderState> state{ReaderState::Waiting};
    // When the last read brought bytes, and how many reads in a row came
    // too close together for typing: whether input is still coming.
    std::atomic<std::int64_t> last_arrival_ns{0};
    std::atomic<int> quick_arrivals{0};
};

// Never destroyed: the process may end (exit from any thread) while the
// thread still runs, and a joinable std::thread must not be destroyed.
KeyboardLayer* keyboard_layer = nullptr;
// A layer left to its thread at the end, kept in reach until the process
// ends, also once the thread has returned. Atomic, so that the store stays:
// a plain variable that nothing reads may be optimised away, and the layer
// then counts as leaked.
std::atomic<KeyboardLayer*> retired_layer{nullptr};

// Milliseconds until `deadline_ns`, rounded up so the wait never ends before it.
int timeout_until(std::int64_t deadline_ns) {
    if (deadline_ns < 0) return -1;
    const std::int64_t left = deadline_ns - tty::now_ns();
    if (left <= 0) return 0;
    return static_cast<int>((left + NsPerMs - 1) / NsPerMs);
}

// Reads in a row that came too close together for typing: more than a key
// whose bytes the line happened to split.
constexpr int QuickArrivalsOfAFlow = 2;

void note_arrival(KeyboardLayer& layer, std::int64_t now) {
    const bool quick = now - layer.last_arrival_ns < TypingGapNs;
    layer.quick_arrivals = quick ? layer.quick_arrivals + 1 : 0;
    layer.last_arrival_ns = now;
}

// Input that arrives this soon after the end came with what ended it: a
// stream that began with the key that ended the program (it ends before a
// byte more is there), or that key's repeats, held down (30 ms apart). A
// key typed after it is the shell's.
constexpr std::int64_t EndBurstNs = 50'000'000;

// Whether, at the end (`end_ns`), input is still coming faster than anyone
// types: reads came hard on each other's heels until a moment ago, or bytes
// wait to be read or arrive within the end's own burst.
bool input_still_coming(const KeyboardLayer& layer, int input_fd, std::int64_t end_ns) {
    if (layer.quick_arrivals >= QuickArrivalsOfAFlow &&
        tty::now_ns() - layer.last_arrival_ns < TypingGapNs)
        return true;
    return tty::wait_for_input(input_fd, -1, timeout_until(end_ns + EndBurstNs)) ==
           tty::InputStatus::Ready;
}

// Reads what is still arriving at the end and drops it, so that none of it
// is left for the shell: the rest of a paste up to its end mark, and input
// coming faster than anyone types until it pauses. Input that pauses, or
// does not end by `deadline_ns`, is left as it is. A loaded machine reads
// slowly, so the bound is on the pauses.
void drop_input_still_coming(host::TypedInput& input, const KeyboardLayer& layer, int input_fd,
                             std::int64_t end_ns, std::int64_t deadline_ns) {
    bool coming = input_still_coming(layer, input_fd, end_ns);
    if (!coming && !input.in_paste()) return;
    std::vector<std::uint8_t> bytes(DroppedPasteChunk);
    for (;;) {
        const int timeout_ms = timeout_until(std::min(deadline_ns, tty::now_ns() + PasteQuietNs));
        if (timeout_ms <= 0) return;
        if (tty::wait_for_input(input_fd, -1, timeout_ms) != tty::InputStatus::Ready) return;
        const long count = tty::read_input(input_fd, bytes);
        if (count < 0) return;
        const auto read = std::span(bytes.data(), static_cast<std::size_t>(count));
        trace::dropped_input(read.size());
        if (!input.in_paste()) continue;
        input.drop(read, tty::now_ns());
        // A paste that ended, with more of it behind its end mark, is still
        // coming; one that ended alone is all there is.
        if (!input.in_paste() && !coming) {
            coming = tty::wait_for_input(input_fd, -1, 0) == tty::InputStatus::Ready;
            if (!coming) return;
        }
    }
}

// False once the end has come: then nothing more is read.
bool begin_reading(std::atomic<ReaderState>& state) {
    ReaderState waiting = state.load();
    while (waiting != ReaderState::Stopped)
        if (state.compare_exchange_weak(waiting, ReaderState::Reading)) return true;
    return false;
}

void run_keyboard_layer(int input_fd, int stop_fd, void (*terminal_lost)(), KeyboardLayer* layer) {
    const signals::CrashStack crash_stack;
    host::TypedInput& input = layer->typed;
    std::array<std::uint8_t, InputChunk> bytes{};
    std::int64_t deadline_ns = -1;
    for (;;) {
        const auto status = tty::wait_for_input(input_fd, stop_fd, timeout_until(deadline_ns));
        if (status == tty::InputStatus::Woken || !begin_reading(layer->state)) return;
        long count = 0;
        if (status == tty::InputStatus::Ready) count = tty::read_input(input_fd, bytes);
        if (status == tty::InputStatus::Closed || count < 0) {
            if (terminal_lost != nullptr) terminal_lost();
            return;
        }
        const std::int64_t now = tty::now_ns();
        if (count > 0) {
            note_arrival(*layer, now);
            trace::input(std::span(bytes.data(), static_cast<std::size_t>(count)));
        }
        deadline_ns =
            count > 0 ? input.arrived(std::span(bytes.data(), static_cast<std::size_t>(count)), now)
                      : input.settle(now);
        layer->state = input.in_paste() ? ReaderState::WaitingInPaste : ReaderState::Waiting;
    }
}

} // namespace

bool start_keyboard_layer(int input_fd, const render::GlyphEncoding& encoding,
                          void (*terminal_lost)()) {
    if (keyboard_layer != nullptr) return true;
    const tty::WakePipe stop = tty::open_wake_pipe();
    if (stop.read_end < 0) return false;
    auto* layer = new KeyboardLayer(stop, input_fd, encoding);
    try {
        layer->thread =
            std::thread(run_keyboard_layer, input_fd, stop.read_end, terminal_lost, layer);
    } catch (const std::system_error&) {
        tty::close_wake_pipe(layer->stop);
        delete layer;
        return false;
    }
    keyboard_layer = layer;
    return true;
}

namespace {

// The thread ended, and what still comes at the end (`end_ns`) dropped.
void stop_layer(KeyboardLayer* layer, std::int64_t end_ns) {
    // The thread itself may get here through terminal_lost: it is ending
    // anyway and cannot wait for itself.
    if (layer->thread.get_id() == std::this_thread::get_id()) return;
    keyboard_layer = nullptr;
    const std::int64_t drop_until = end_ns + PasteDropLimitNs;
    tty::wake(layer->stop);
    layer->thread.join();
    drop_input_still_coming(layer->typed, *layer, layer->input_fd, end_ns, drop_until);
    tty::close_wake_pipe(layer->stop);
    delete layer;
}

} // namespace

void end_keyboard_layer() {
    auto* layer = keyboard_layer;
    if (layer == nullptr) return;
    const std::int64_t end_ns = tty::now_ns();
    // Stopped, the thread reads nothing more, so that what comes now waits
    // for the end to see.
    ReaderState waiting = ReaderState::Waiting;
    if (!layer->state.compare_exchange_strong(waiting, ReaderState::Stopped) ||
        input_still_coming(*layer, layer->input_fd, end_ns)) {
        stop_layer(layer, end_ns);
        return;
    }
    // Idle, outside a paste and with nothing coming: the thread reads nothing
    // more. It is not woken: the process ends around it, sooner without it.
    // The layer stays, as the thread uses it.
    keyboard_layer = nullptr;
    retired_layer.store(layer);
    layer->thread.detach();
}

void stop_keyboard_layer() {
    auto* layer = keyboard_layer;
    if (layer == nullptr) return;
    stop_layer(layer, tty::now_ns());
}

} // namespace host::posix
