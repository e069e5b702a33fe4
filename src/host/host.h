#pragma once
// The seam's other half: how a platform starts the program and tells it what
// happened. With platform.h (what the platform gives), all a platform needs.

#include "host/platform.h"
#include "machine/keys.h"
#include "machine/program_control.h"
#include "render/glyph_encoding.h"
#include "render/key_decoder.h"
#include "render/terminal_capabilities.h"

#include <cstdint>
#include <span>
#include <vector>

namespace console::host {

// Once, first, before any thread of the platform's starts: the platform,
// what its terminal can do and its character set, all three for the
// program's whole life. From here on the machine's frames, waits and end go
// through the platform.
void attach(Platform& platform, const TerminalCapabilities& capabilities,
            const GlyphEncoding& encoding);
// Once, before any typed input is made: key strings of the terminal's own,
// read beside the built-in tables by every typed input made after.
void use_terminal_keys(const TerminalKeys& keys);
// The program's modes now, the take-over bytes with the first frame. False
// when the modes could not be set.
bool take_terminal();
// Runs `program_main` through the machine's flow on the terminal taken;
// every way out ends through Platform::exit.
[[noreturn]] void run(Routine program_main);

// The window changed, or what it shows is unknown: the next frame repaints
// all. Any thread.
void window_changed();
// Job control, from any thread but the program's: the terminal handed back
// for a stop, then taken again on resume; the program's clock stands in
// between.
void suspend();
void resume();
// The process ends from outside the program (an ending signal, the terminal
// gone): the terminal is handed back, and the caller ends the process. Any
// thread.
void end_now();
// The same from a crash handler: async-signal-safe, no lock, no allocation.
void hand_back_after_crash();
// Where memory has run out: hands back as after a crash, writes `report` on
// a line of its own and ends with `status`. Allocates nothing.
[[noreturn]] void end_without_memory(int status, std::string_view report);

// Sees every key decoded from what was typed, before it goes to its trap or
// the queue: for a trace. Once, before the input starts; nullptr: none.
void observe_keys(void (*observer)(const Keystroke& key));

// Bytes typed on the terminal to the machine's keys: a press of an armed
// trap key goes to its trap, every other key to the keyboard queue in order,
// and the terminal's answers to the session. Fed from one thread or callback
// at a time.
class TypedInput {
  public:
    // Typed characters are read in `encoding`, which must outlive the input.
    explicit TypedInput(const GlyphEncoding& encoding);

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
    void settle_overdue(KeyDecoder::TimePoint now);
    void deliver();
    std::int64_t deadline_ns() const;

    KeyDecoder decoder_;
    std::vector<Keystroke> keys_;
};

} // namespace console::host
