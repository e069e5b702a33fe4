#include "host/windows/platform.h"

#include "host/windows/key_reader.h"

#include <cstdlib>

namespace host::windows {
namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t NsPerMs = 1'000'000;

// Milliseconds until `deadline_ns`, rounded up so the wait never ends before it.
DWORD timeout_until(std::int64_t deadline_ns, std::int64_t now) {
    if (deadline_ns < 0) return INFINITE;
    if (deadline_ns <= now) return 0;
    const std::int64_t left = (deadline_ns - now + NsPerMs - 1) / NsPerMs;
    return left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
}

} // namespace

ConsolePlatform::ConsolePlatform(ConsoleHandles handles, const SavedConsole& saved,
                                 CellConsole* cells)
    : handles_(handles), saved_(saved), cells_(cells),
      wake_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    QueryPerformanceFrequency(&ticks_per_second_);
}

bool ConsolePlatform::write_all(HANDLE output, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A console takes every byte at once: a write returns when it is drawn.
// Drawing cells, only a report at the end comes here, as text.
long ConsolePlatform::write(std::string_view bytes) {
    return write_all(handles_.output, bytes) ? static_cast<long>(bytes.size()) : -1;
}

bool ConsolePlatform::write_before(std::string_view bytes, std::int64_t) {
    return write_all(handles_.output, bytes);
}

bool ConsolePlatform::takes_cells() const {
    return cells_ != nullptr;
}

void ConsolePlatform::draw_cells(std::span<const host::CellChange> changed,
                                 const host::Cursor& cursor) {
    cells_->draw(changed, cursor);
}

host::WindowSize ConsolePlatform::window_size() {
    if (cells_ != nullptr) return cells_->window_size();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handles_.output, &info)) return {};
    return {info.srWindow.Bottom - info.srWindow.Top + 1,
            info.srWindow.Right - info.srWindow.Left + 1};
}

// No line between the program and its console: nothing to pace to.
std::int64_t ConsolePlatform::line_bytes_per_second() {
    return 0;
}

// Split, so that ticks times a billion never overflows.
std::int64_t ConsolePlatform::now_ns() {
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    const std::int64_t per_second = ticks_per_second_.QuadPart;
    return ticks.QuadPart / per_second * NsPerSecond +
           ticks.QuadPart % per_second * NsPerSecond / per_second;
}

// The console always has room: only a wake or the deadline ends the wait.
void ConsolePlatform::wait(std::int64_t deadline_ns, bool) {
    WaitForSingleObject(wake_event_, timeout_until(deadline_ns, now_ns()));
}

void ConsolePlatform::wake() {
    SetEvent(wake_event_);
}

bool ConsolePlatform::enter_program_modes() {
    const Drawing drawing = cells_ != nullptr ? Drawing::Cells : Drawing::Sequences;
    if (!windows::enter_program_modes(handles_, drawing)) return false;
    if (cells_ != nullptr) cells_->show();
    return true;
}

// Nothing written waits to be carried: output cannot be dropped.
bool ConsolePlatform::restore_modes(bool) {
    restore_input(handles_, saved_);
    if (cells_ != nullptr) cells_->hide(handles_.output);
    return false;
}

void ConsolePlatform::stop_input() {
    stop_key_reader();
}

void ConsolePlatform::restore_console() {
    restore_input(handles_, saved_);
    if (cells_ != nullptr) cells_->hide(handles_.output);
    restore_output(handles_, saved_);
}

void ConsolePlatform::exit(int status) {
    restore_output(handles_, saved_);
    std::_Exit(status);
}

} // namespace host::windows
