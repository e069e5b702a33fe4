#pragma once
// The console's key records as the PC's keys: the key pressed and the
// character it typed in the user's keyboard layout, never bytes.

#include "machine/keys.h"

#include <optional>
#include <windows.h>

namespace host::windows {

// The PC key for one key-down record; nothing for a key release, a
// modifier on its own, or a dead key (its character comes with the next
// key). `pending_high` holds the
// first half of a character typed as two UTF-16 records, between calls.
std::optional<machine::Keystroke> keystroke_of(const KEY_EVENT_RECORD& record,
                                               wchar_t& pending_high);

} // namespace host::windows
