#include "host/windows/key_records.h"

#include "machine/cp437.h"

namespace host::windows {
namespace {

using machine::KeyId;
namespace modifier = machine::modifier;

constexpr std::uint8_t UnknownCode = '?';
constexpr DWORD AnyCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr DWORD AnyAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

std::uint8_t modifiers_of(DWORD state) {
    std::uint8_t modifiers = 0;
    if ((state & SHIFT_PRESSED) != 0) modifiers |= modifier::Shift;
    if ((state & AnyCtrl) != 0) modifiers |= modifier::Ctrl;
    if ((state & AnyAlt) != 0) modifiers |= modifier::Alt;
    return modifiers;
}

// Keys without a character code, by their virtual-key code.
std::optional<KeyId> named_key(WORD virtual_key) {
    if (virtual_key >= VK_F1 && virtual_key <= VK_F12)
        return machine::function_key(virtual_key - VK_F1 + 1);
    switch (virtual_key) {
    case VK_UP: return KeyId::Up;
    case VK_DOWN: return KeyId::Down;
    case VK_LEFT: return KeyId::Left;
    case VK_RIGHT: return KeyId::Right;
    case VK_HOME: return KeyId::Home;
    case VK_END: return KeyId::End;
    case VK_INSERT: return KeyId::Insert;
    case VK_DELETE: return KeyId::Delete;
    case VK_PRIOR: return KeyId::PageUp;
    case VK_NEXT: return KeyId::PageDown;
    default: return std::nullopt;
    }
}

// The editing keys have the PC's codes whatever the layout: the keypad's
// Enter is Enter, and Backspace is code 8 (Ctrl+Backspace types 127 on the
// console, which the PC never did).
std::optional<std::uint8_t> editing_code(WORD virtual_key) {
    switch (virtual_key) {
    case VK_RETURN: return machine::EnterCode;
    case VK_BACK: return machine::BackspaceCode;
    case VK_ESCAPE: return machine::EscCode;
    default: return std::nullopt;
    }
}

bool is_modifier_alone(WORD virtual_key) {
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return true;
    default: return false;
    }
}

// AltGr reaches the console as Ctrl and right Alt together: a character
// typed with it is just that character.
bool typed_with_alt_gr(DWORD state) {
    return (state & RIGHT_ALT_PRESSED) != 0 && (state & AnyCtrl) != 0;
}

// The character of a record, joining a UTF-16 pair across two records.
std::optional<char32_t> character_of(wchar_t unit, wchar_t& pending_high) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        pending_high = unit;
        return std::nullopt;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        const wchar_t high = pending_high;
        pending_high = 0;
        if (high == 0) return std::nullopt;
        return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
               (static_cast<char32_t>(unit) - 0xDC00);
    }
    pending_high = 0;
    return static_cast<char32_t>(unit);
}

} // namespace

std::optional<machine::Keystroke> keystroke_of(const KEY_EVENT_RECORD& record,
                                               wchar_t& pending_high) {
    if (!record.bKeyDown || is_modifier_alone(record.wVirtualKeyCode)) return std::nullopt;
    const DWORD state = record.dwControlKeyState;
    const std::uint8_t modifiers = modifiers_of(state);
    if (const auto id = named_key(record.wVirtualKeyCode)) return machine::key(*id, modifiers);
    if (const auto code = editing_code(record.wVirtualKeyCode)) {
        // As on a PC keyboard, Alt takes away a key's character code.
        if ((modifiers & modifier::Alt) != 0) return machine::key(KeyId::Other, modifiers);
        return machine::character_key(*code);
    }
    // Shift+Tab has no character code on a PC.
    if (record.wVirtualKeyCode == VK_TAB && (modifiers & modifier::Shift) != 0)
        return machine::key(KeyId::Other, modifiers);
    const wchar_t unit = record.uChar.UnicodeChar;
    if (unit == 0) {
        // Ctrl+Space types nothing on the console; the PC gave it no code either.
        if (record.wVirtualKeyCode == VK_SPACE || modifiers != 0)
            return machine::key(KeyId::Other, modifiers);
        return std::nullopt; // a dead key, or a key that types nothing
    }
    const bool alt_gr = typed_with_alt_gr(state);
    if ((modifiers & modifier::Alt) != 0 && !alt_gr) return machine::key(KeyId::Other, modifiers);
    const auto character = character_of(unit, pending_high);
    if (!character) return std::nullopt;
    // Ctrl+letters type the control codes 1 to 26, which are the PC's codes
    // too; a character without a glyph is typed as a question mark, as from
    // a terminal.
    const int code = machine::typed_character_to_cp437(*character);
    return machine::character_key(static_cast<std::uint8_t>(code < 0 ? UnknownCode : code));
}

} // namespace host::windows
