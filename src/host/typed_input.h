#pragma once
// What is typed, as a platform hands it over: bytes with their time,
// decoded into the machine's keys, or keys the platform already knows.

#include "machine/keys.h"
#include "render/glyph_encoding.h"
#include "render/key_decoder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace host {

// Once, before any typed input is made: key strings of the terminal's own,
// laid over the common sequences for every typed input made after.
void use_terminal_keys(const render::TerminalKeys& keys);
// Sees every key decoded from what was typed, before it goes to its trap or
// the queue: for a trace. Once, before the input starts; nullptr: none.
void observe_keys(void (*observer)(const machine::Keystroke& key));

// Keys pressed, in order, as one decoded from what was typed: each seen by
// the observer, then handed to the machine (machine::keys_arrived: a press
// of an armed trap key taken by its trap, every other key queued). For a
// platform whose key events are keys, not bytes; one that also feeds bytes
// hands its keys to TypedInput::press, which keeps the two in order. Fed
// from one thread or callback at a time.
void press_keys(std::span<const machine::Keystroke> keys);
inline void press_key(const machine::Keystroke& key) {
    press_keys({&key, 1});
}

// Bytes typed on the terminal to the machine's keys: a press of an armed
// trap key goes to its trap, every other key to the keyboard queue in order,
// and the terminal's answers to the session. Fed from one thread or callback
// at a time.
class TypedInput {
  public:
    // Typed characters are read in `encoding`, which must outlive the input.
    explicit TypedInput(const render::GlyphEncoding& encoding);

    // Bytes that arrived at `at_ns` (Platform::now_ns). Both return when
    // settle() is due if no byte comes first (a lone Esc waits for the rest
    // of a sequence), or -1 when nothing waits.
    std::int64_t arrived(std::span<const std::uint8_t> bytes, std::int64_t at_ns);
    std::int64_t settle(std::int64_t now_ns);
    // Between the marks that begin and end a bracketed paste. What still
    // arrives of a paste at the end goes to drop(): read only as far as
    // needed to see its end, and kept nowhere.
    bool in_paste() const { return decoder_.in_paste(); }
    void drop(std::span<const std::uint8_t> bytes, std::int64_t at_ns);
    // A key the platform knows as a key. What is still pending of the bytes
    // before it (a lone Esc) is settled first, as if its wait were over: a
    // key event is whole, and the key must not overtake them.
    void press(const machine::Keystroke& key);

  private:
    void settle_overdue(render::KeyDecoder::TimePoint now);
    void settle_all();
    void deliver();
    std::int64_t deadline_ns() const;

    render::KeyDecoder decoder_;
    std::vector<machine::Keystroke> keys_;
};

} // namespace host
