#include "host/posix/terminfo_keys.h"

#include <cstdlib>
#include <string>

// Last: it defines a macro for every capability name.
#include <term.h>

namespace host::posix {
namespace {

using Clash = render::TerminalKeys::Clash;
using machine::modifier::Alt;
using machine::modifier::Ctrl;
using machine::modifier::Shift;

// setupterm's OK, and its status when the entry was found and loaded.
constexpr int Loaded = 0;
constexpr int EntryFound = 1;
constexpr int FunctionKeys = 12;
// The xterm family's numbering past F12: each further twelve add modifiers.
constexpr int LastNumberedKey = 63;
constexpr std::uint8_t NumberedModifiers[] = {0,
                                              machine::modifier::Shift,
                                              machine::modifier::Ctrl,
                                              machine::modifier::Ctrl | machine::modifier::Shift,
                                              machine::modifier::Alt,
                                              machine::modifier::Alt | machine::modifier::Shift};

struct NamedKey {
    const char* name;
    machine::Keystroke key;
};

// Names that say exactly which key they are: the entry's string wins.
constexpr NamedKey NamedKeys[] = {
    {"kcuu1", machine::key(machine::KeyId::Up)},
    {"kcud1", machine::key(machine::KeyId::Down)},
    {"kcub1", machine::key(machine::KeyId::Left)},
    {"kcuf1", machine::key(machine::KeyId::Right)},
    {"khome", machine::key(machine::KeyId::Home)},
    {"kend", machine::key(machine::KeyId::End)},
    {"kich1", machine::key(machine::KeyId::Insert)},
    {"kdch1", machine::key(machine::KeyId::Delete)},
    {"kpp", machine::key(machine::KeyId::PageUp)},
    {"knp", machine::key(machine::KeyId::PageDown)},
    {"kent", machine::character_key(machine::EnterCode)},
    {"kbs", machine::character_key(machine::BackspaceCode)},
    {"kcbt", machine::key(machine::KeyId::Other, machine::modifier::Shift)},
    {"kLFT", machine::key(machine::KeyId::Left, machine::modifier::Shift)},
    {"kRIT", machine::key(machine::KeyId::Right, machine::modifier::Shift)},
    {"kHOM", machine::key(machine::KeyId::Home, machine::modifier::Shift)},
    {"kEND", machine::key(machine::KeyId::End, machine::modifier::Shift)},
    {"kIC", machine::key(machine::KeyId::Insert, machine::modifier::Shift)},
    {"kDC", machine::key(machine::KeyId::Delete, machine::modifier::Shift)},
    {"kPRV", machine::key(machine::KeyId::PageUp, machine::modifier::Shift)},
    {"kNXT", machine::key(machine::KeyId::PageDown, machine::modifier::Shift)},
};

// Extended names of the xterm family with the modifier parameter after
// them: kLFT5 is Ctrl+Left.
constexpr NamedKey ModifiableKeys[] = {
    {"kUP", machine::key(machine::KeyId::Up)},
    {"kDN", machine::key(machine::KeyId::Down)},
    {"kLFT", machine::key(machine::KeyId::Left)},
    {"kRIT", machine::key(machine::KeyId::Right)},
    {"kHOM", machine::key(machine::KeyId::Home)},
    {"kEND", machine::key(machine::KeyId::End)},
    {"kIC", machine::key(machine::KeyId::Insert)},
    {"kDC", machine::key(machine::KeyId::Delete)},
    {"kPRV", machine::key(machine::KeyId::PageUp)},
    {"kNXT", machine::key(machine::KeyId::PageDown)},
};
constexpr int FirstModifierParameter = 2;
constexpr int LastModifierParameter = 8;

// The entry's string for `name`, or nothing.
const char* key_string(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
    return value;
}

void add(render::TerminalKeys& keys, const std::string& name, machine::Keystroke key, Clash clash) {
    if (const char* value = key_string(name.c_str())) keys.add(value, key, clash);
}

render::TerminalKeys read_loaded_entry() {
    render::TerminalKeys keys;
    for (const NamedKey& named : NamedKeys)
        add(keys, named.name, named.key, Clash::EntryWins);
    for (const NamedKey& named : ModifiableKeys)
        for (int m = FirstModifierParameter; m <= LastModifierParameter; ++m)
            add(keys, named.name + std::to_string(m),
                {named.key.id, 0,
                 static_cast<std::uint8_t>((m - 1) &
                                           (machine::modifier::Shift | machine::modifier::Alt |
                                            machine::modifier::Ctrl))},
                Clash::EntryWins);
    // kf1 to kf12 are F1 to F12 in every entry. Past them the xterm family
    // counts Shift+F1 as kf13, while rxvt, the Linux console and PuTTY count
    // the keys they send (kf13 is F13, Shift+F3 there): those strings only
    // fill what the common sequences do not read.
    for (int number = 1; number <= LastNumberedKey; ++number) {
        const int index = (number - 1) % FunctionKeys;
        const machine::Keystroke function = machine::key(
            machine::function_key(1 + index), NumberedModifiers[(number - 1) / FunctionKeys]);
        add(keys, "kf" + std::to_string(number), function,
            number <= FunctionKeys ? Clash::EntryWins : Clash::CommonWins);
    }
    return keys;
}

} // namespace

render::TerminalKeys terminal_keys(const char* terminal, int fd) {
    if (terminal == nullptr || *terminal == '\0') return {};
    render::TerminalKeys keys;
    // The entry in use stays as it was: the capabilities are read apart.
    TERMINAL* previous = set_curterm(nullptr);
    int status = 0;
    if (setupterm(terminal, fd, &status) == Loaded && status == EntryFound)
        keys = read_loaded_entry();
    if (TERMINAL* loaded = set_curterm(previous); loaded != nullptr) del_curterm(loaded);
    return keys;
}

render::TerminalKeys read_terminal_keys(int fd) {
    return terminal_keys(std::getenv("TERM"), fd);
}

} // namespace host::posix
