#pragma once
// The PC's keys: what a key-down event holds, and the trap each key has.

#include <cstdint>

namespace machine {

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

// Character codes of the keys that edit a field.
inline constexpr std::uint8_t EnterCode = 13;
inline constexpr std::uint8_t BackspaceCode = 8;
inline constexpr std::uint8_t EscCode = 27;

inline constexpr Keystroke character_key(std::uint8_t code) {
    return {KeyId::Character, code, 0};
}

// A key without a character code, with its modifiers.
inline constexpr Keystroke key(KeyId id, std::uint8_t modifiers = 0) {
    return {id, 0, modifiers};
}

// F1 to F12 by their number.
inline constexpr KeyId function_key(int number) {
    return static_cast<KeyId>(static_cast<int>(KeyId::F1) + number - 1);
}

// The trap number of a key (1-14, 30, 31), or 0 for a key with no trap.
int trap_number_of(const Keystroke& key);

} // namespace machine
