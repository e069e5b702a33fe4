#pragma once
// Terminal bytes to keys: no I/O, fed bytes and the time they arrived.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace console {

enum class KeyId : std::uint8_t {
    Character, // a key with a character code: `code` holds its code page 437 byte
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    Other, // any other key without a character code (Alt+letter, Shift+Tab, ...)
};

namespace modifier {
inline constexpr std::uint8_t Shift = 1;
inline constexpr std::uint8_t Alt = 2;
inline constexpr std::uint8_t Ctrl = 4;
} // namespace modifier

// A key-down event, which is also the keystroke a field read receives: keys
// without a character code have code 0 and carry their identity.
struct Keystroke {
    KeyId id = KeyId::Character;
    std::uint8_t code = 0;
    std::uint8_t modifiers = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

inline constexpr Keystroke character_key(std::uint8_t code) {
    return {KeyId::Character, code, 0};
}

// The trap number of a key (1-14, 30, 31), or 0 for a key with no trap.
int trap_number_of(const Keystroke& key);

class KeyDecoder {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // A lone ESC waits this long for a following byte before it is the Esc key.
    static constexpr std::chrono::milliseconds EscapeWait{40};
    // A begun escape sequence waits this long before it is given up.
    static constexpr std::chrono::milliseconds SequenceWait{400};

    // Decodes bytes that arrived at `now`, appending finished keys to `keys`.
    void feed(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Keystroke>& keys);
    // Settles whatever has waited past its deadline by `now`.
    void expire(TimePoint now, std::vector<Keystroke>& keys);
    // When expire() must next be called if no byte arrives, or nothing.
    std::optional<TimePoint> deadline() const;

  private:
    struct State;
    // Kept small and fixed: the decoder never allocates while it decodes.
    std::uint8_t pending_[64]{};
    std::size_t pending_length_ = 0;
    TimePoint pending_since_{};
    std::uint8_t utf8_[4]{};
    std::size_t utf8_length_ = 0;
    std::size_t utf8_needed_ = 0;
};

} // namespace console
