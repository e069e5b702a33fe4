#include "machine/keys.h"

namespace machine {

int trap_number_of(const Keystroke& key) {
    switch (key.id) {
    case KeyId::F1:
    case KeyId::F2:
    case KeyId::F3:
    case KeyId::F4:
    case KeyId::F5:
    case KeyId::F6:
    case KeyId::F7:
    case KeyId::F8:
    case KeyId::F9:
    // Needs F1 to F10 consecutive in KeyId: F3 gives 1 + 2 = 3.
    case KeyId::F10: return 1 + static_cast<int>(key.id) - static_cast<int>(KeyId::F1);
    case KeyId::Up: return 11;
    case KeyId::Left: return 12;
    case KeyId::Right: return 13;
    case KeyId::Down: return 14;
    // F11 and F12 break the F1 to F10 sequence, hence their own cases.
    case KeyId::F11: return 30;
    case KeyId::F12: return 31;
    default: return 0;
    }
}

} // namespace machine
