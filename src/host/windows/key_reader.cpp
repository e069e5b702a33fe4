#include "host/windows/key_reader.h"

#include "host/host.h"
#include "host/typed_input.h"
#include "host/windows/key_records.h"

#include <array>
#include <mutex>
#include <vector>

namespace host::windows {
namespace {

constexpr DWORD RecordsPerRead = 64;

struct KeyReader {
    ConsoleHandles handles;
    void (*input_lost)() = nullptr;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
    DWORD thread_id = 0;
};
KeyReader* reader = nullptr;

// The records' keys and a control handler's come from two threads: one
// delivery at a time keeps them in order.
std::mutex delivery;

void deliver(const std::vector<machine::Keystroke>& keys) {
    if (keys.empty()) return;
    const std::lock_guard lock(delivery);
    host::press_keys(keys);
}

// The keys of the records read, in order; true when the window changed.
bool keys_of(std::span<const INPUT_RECORD> records, wchar_t& pending_high,
             std::vector<machine::Keystroke>& keys) {
    bool resized = false;
    for (const INPUT_RECORD& record : records) {
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (const auto keystroke = keystroke_of(key, pending_high))
            for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat)
                keys.push_back(*keystroke);
    }
    return resized;
}

void read_keys(const ConsoleHandles& handles, HANDLE stop, void (*input_lost)()) {
    const std::array<HANDLE, 2> waited = {stop, handles.input};
    std::array<INPUT_RECORD, RecordsPerRead> records{};
    std::vector<machine::Keystroke> keys;
    wchar_t pending_high = 0;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, waited.data(), FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return;
        DWORD waiting = 0;
        if (woken != WAIT_OBJECT_0 + 1 || !GetNumberOfConsoleInputEvents(handles.input, &waiting))
            return input_lost();
        // Another reader may have taken them: then the handle is unsignalled again.
        if (waiting == 0) continue;
        DWORD read = 0;
        if (!ReadConsoleInputW(handles.input, records.data(), RecordsPerRead, &read))
            return input_lost();
        keys.clear();
        const bool resized = keys_of({records.data(), read}, pending_high, keys);
        deliver(keys);
        if (resized) host::window_changed();
    }
}

DWORD WINAPI run_key_reader(void* parameter) {
    const auto* reader = static_cast<const KeyReader*>(parameter);
    read_keys(reader->handles, reader->stop, reader->input_lost);
    return 0;
}

} // namespace

bool start_key_reader(const ConsoleHandles& handles, void (*input_lost)()) {
    if (reader != nullptr) return true;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) return false;
    auto* started = new KeyReader{handles, input_lost, stop};
    started->thread = CreateThread(nullptr, 0, run_key_reader, started, 0, &started->thread_id);
    if (started->thread == nullptr) {
        CloseHandle(stop);
        delete started;
        return false;
    }
    reader = started;
    return true;
}

void stop_key_reader() {
    KeyReader* stopped = reader;
    if (stopped == nullptr || stopped->thread_id == GetCurrentThreadId()) return;
    reader = nullptr;
    SetEvent(stopped->stop);
    WaitForSingleObject(stopped->thread, INFINITE);
    CloseHandle(stopped->thread);
    CloseHandle(stopped->stop);
    delete stopped;
}

void press_from_outside(const machine::Keystroke& key) {
    deliver({key});
}

} // namespace host::windows
