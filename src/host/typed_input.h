#pragma once
// What is typed on the terminal, as a platform hands it over: bytes with
// their time, decoded into the machine's keys.

#include "machine/keys.h"
#include "render/glyph_encoding.h"
#include "render/key_decoder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace host {

// Once, before any typed input is made: key strings of the terminal's own,
// read beside the built-in tables by every typed input made after.
void use_terminal_keys(const render::TerminalKeys& keys);
// Sees every key decoded from what was typed, before it goes to its trap or
// the queue: for a trace. Once, before the input starts; nullptr: none.
void observe_keys(void (*observer)(const machine::Keystroke& key));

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

  private:
    void settle_overdue(render::KeyDecoder::TimePoint now);
    void deliver();
    std::int64_t deadline_ns() const;

    render::KeyDecoder decoder_;
    std::vector<machine::Keystroke> keys_;
};

} // namespace host
