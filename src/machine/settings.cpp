#include "machine/settings.h"

#include <atomic>

namespace machine {
namespace {

const char* no_environment(const char*) {
    return nullptr;
}

std::atomic<EnvironmentLookup> environment{no_environment};

} // namespace

void use_environment(EnvironmentLookup lookup) {
    environment.store(lookup != nullptr ? lookup : no_environment);
}

Setting setting_of(const char* value) {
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
    default: return Setting::Unset;
    }
}

Setting read_setting(const char* name) {
    return setting_of(environment.load()(name));
}

} // namespace machine
