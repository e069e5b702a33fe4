#include "host/typed_input.h"

#include "host/terminal_session.h"
#include "machine/keyboard_queue.h"

#include <chrono>
#include <optional>

namespace host {
namespace {

// Room for the keys of one full read without allocating while typing.
constexpr std::size_t KeysReserved = 1024;

void (*key_observer)(const machine::Keystroke&) = nullptr;

render::KeyDecoder::TimePoint time_point_of(std::int64_t ns) {
    return render::KeyDecoder::TimePoint(
        std::chrono::duration_cast<render::KeyDecoder::Clock::duration>(
            std::chrono::nanoseconds(ns)));
}

// Set before the keyboard thread starts, read-only after.
std::optional<render::KeyTable> key_table;

} // namespace

void use_terminal_keys(const render::TerminalKeys& keys) {
    key_table.emplace(keys.strings());
}

void observe_keys(void (*observer)(const machine::Keystroke& key)) {
    key_observer = observer;
}

// The observer sees them all before the program may act on any.
void press_keys(std::span<const machine::Keystroke> keys) {
    if (key_observer != nullptr)
        for (const auto& key : keys)
            key_observer(key);
    machine::keys_arrived(keys);
}

TypedInput::TypedInput(const render::GlyphEncoding& encoding) {
    decoder_.set_encoding(encoding);
    decoder_.set_key_table(key_table ? *key_table : render::KeyTable::common());
    keys_.reserve(KeysReserved);
}

std::int64_t TypedInput::arrived(std::span<const std::uint8_t> bytes, std::int64_t at_ns) {
    const auto now = time_point_of(at_ns);
    settle_overdue(now);
    decoder_.feed(bytes, now, keys_);
    // The terminal's answers are no keys: they go to the terminal session.
    if (const auto report = decoder_.take_mode_report())
        session::note_mode_report(report->mode, report->state);
    if (const auto report = decoder_.take_cursor_colour_report())
        session::note_cursor_colour(report->colour());
    deliver();
    return deadline_ns();
}

std::int64_t TypedInput::settle(std::int64_t now_ns) {
    settle_overdue(time_point_of(now_ns));
    deliver();
    return deadline_ns();
}

void TypedInput::drop(std::span<const std::uint8_t> bytes, std::int64_t at_ns) {
    decoder_.skip_pasted(bytes, time_point_of(at_ns), keys_);
    keys_.clear();
}

void TypedInput::settle_overdue(render::KeyDecoder::TimePoint now) {
    if (const auto deadline = decoder_.deadline(); deadline && *deadline <= now)
        decoder_.expire(now, keys_);
}

void TypedInput::press(const machine::Keystroke& key) {
    settle_all();
    keys_.push_back(key);
    deliver();
}

void TypedInput::settle_all() {
    // Each expiry settles a stage for good: the next deadline, if any, is later.
    while (const auto deadline = decoder_.deadline())
        decoder_.expire(*deadline, keys_);
}

void TypedInput::deliver() {
    press_keys(keys_);
    keys_.clear();
}

std::int64_t TypedInput::deadline_ns() const {
    const auto deadline = decoder_.deadline();
    if (!deadline) return -1;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch())
        .count();
}

} // namespace host
