#include "host/posix/terminfo_keys.h"

#include <cstdlib>
#include <string>

// Last: it defines a macro for every capability name.
#include <term.h>

namespace console {
namespace {

using Clash = TerminalKeys::Clash;
using modifier::Alt;
using modifier::Ctrl;
using modifier::Shift;

// setupterm's OK, and its status when the entry was found and loaded.
constexpr int Loaded = 0;
constexpr int EntryFound = 1;
constexpr int FunctionKeys = 12;
// The xterm family's numbering past F12: each further twelve add modifiers.
constexpr int LastNumberedKey = 63;
constexpr std::uint8_t NumberedModifiers[] = {0, Shift, Ctrl, Ctrl | Shift, Alt, Alt | Shift};

struct NamedKey {
    const char* name;
    Keystroke key;
};

// Names that say exactly which key they are: the entry's string wins.
constexpr NamedKey NamedKeys[] = {
    {"kcuu1", key(KeyId::Up)},
    {"kcud1", key(KeyId::Down)},
    {"kcub1", key(KeyId::Left)},
    {"kcuf1", key(KeyId::Right)},
    {"khome", key(KeyId::Home)},
    {"kend", key(KeyId::End)},
    {"kich1", key(KeyId::Insert)},
    {"kdch1", key(KeyId::Delete)},
    {"kpp", key(KeyId::PageUp)},
    {"knp", key(KeyId::PageDown)},
    {"kent", character_key(EnterCode)},
    {"kbs", character_key(BackspaceCode)},
    {"kcbt", key(KeyId::Other, Shift)},
    {"kLFT", key(KeyId::Left, Shift)},
    {"kRIT", key(KeyId::Right, Shift)},
    {"kHOM", key(KeyId::Home, Shift)},
    {"kEND", key(KeyId::End, Shift)},
    {"kIC", key(KeyId::Insert, Shift)},
    {"kDC", key(KeyId::Delete, Shift)},
    {"kPRV", key(KeyId::PageUp, Shift)},
    {"kNXT", key(KeyId::PageDown, Shift)},
};

// Extended names of the xterm family with the modifier parameter after
// them: kLFT5 is Ctrl+Left.
constexpr NamedKey ModifiableKeys[] = {
    {"kUP", key(KeyId::Up)},        {"kDN", key(KeyId::Down)},   {"kLFT", key(KeyId::Left)},
    {"kRIT", key(KeyId::Right)},    {"kHOM", key(KeyId::Home)},  {"kEND", key(KeyId::End)},
    {"kIC", key(KeyId::Insert)},    {"kDC", key(KeyId::Delete)}, {"kPRV", key(KeyId::PageUp)},
    {"kNXT", key(KeyId::PageDown)},
};
constexpr int FirstModifierParameter = 2;
constexpr int LastModifierParameter = 8;

// The entry's string for `name`, or nothing.
const char* key_string(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
    return value;
}

void add(TerminalKeys& keys, const std::string& name, Keystroke key, Clash clash) {
    if (const char* value = key_string(name.c_str())) keys.add(value, key, clash);
}

TerminalKeys read_loaded_entry() {
    TerminalKeys keys;
    for (const NamedKey& named : NamedKeys)
        add(keys, named.name, named.key, Clash::EntryWins);
    for (const NamedKey& named : ModifiableKeys)
        for (int m = FirstModifierParameter; m <= LastModifierParameter; ++m)
            add(keys, named.name + std::to_string(m),
                {named.key.id, 0, static_cast<std::uint8_t>((m - 1) & (Shift | Alt | Ctrl))},
                Clash::EntryWins);
    // kf1 to kf12 are F1 to F12 in every entry. Past them the xterm family
    // counts Shift+F1 as kf13, while rxvt, the Linux console and PuTTY count
    // the keys they send (kf13 is F13, Shift+F3 there): those strings only
    // fill what the tables do not read.
    for (int number = 1; number <= LastNumberedKey; ++number) {
        const int index = (number - 1) % FunctionKeys;
        const Keystroke function =
            key(function_key(1 + index), NumberedModifiers[(number - 1) / FunctionKeys]);
        add(keys, "kf" + std::to_string(number), function,
            number <= FunctionKeys ? Clash::EntryWins : Clash::TablesWin);
    }
    return keys;
}

} // namespace

TerminalKeys terminal_keys(const char* terminal, int fd) {
    if (terminal == nullptr || *terminal == '\0') return {};
    TerminalKeys keys;
    // The entry in use stays as it was: the capabilities are read apart.
    TERMINAL* previous = set_curterm(nullptr);
    int status = 0;
    if (setupterm(terminal, fd, &status) == Loaded && status == EntryFound)
        keys = read_loaded_entry();
    if (TERMINAL* loaded = set_curterm(previous); loaded != nullptr) del_curterm(loaded);
    return keys;
}

TerminalKeys read_terminal_keys(int fd) {
    return terminal_keys(std::getenv("TERM"), fd);
}

} // namespace console
