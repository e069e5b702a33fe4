/*
 * Reads an environment variable as yes, no or unset from its first character alone, so "nothing"
 * means No.
 */
#include "machine/settings.h"

#include <cstdlib>

namespace console {

Setting read_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return Setting::Unset;
    switch (value[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return Setting::Yes;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return Setting::No;
    // An empty value also ends here: its first character is the terminating null.
    default: return Setting::Unset;
    }
}

} // namespace console
