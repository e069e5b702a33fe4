#include "host/web/bridge.h"

#include <emscripten.h>

namespace host::web {
namespace {

// clang-format off
EM_JS(void, page_write, (const char* bytes, int count), {
    Module.cupidometronPage.write(HEAPU8.slice(bytes, bytes + count));
});

EM_ASYNC_JS(void, page_wait, (double timeout_ms), {
    await new Promise(resume => Module.cupidometronPage.wait(timeout_ms, resume));
});

EM_JS(void, page_wake, (), {
    Module.cupidometronPage.wake();
});

EM_JS(void, page_settle_keys_after, (double delay_ms), {
    Module.cupidometronPage.settleKeysAfter(delay_ms);
});

// clang-format on

} // namespace

void write_to_terminal(std::string_view bytes) {
    if (!bytes.empty()) page_write(bytes.data(), static_cast<int>(bytes.size()));
}

void wait_for_wake(double timeout_ms) {
    page_wait(timeout_ms);
}

void wake_program() {
    page_wake();
}

void settle_keys_after(double delay_ms) {
    page_settle_keys_after(delay_ms);
}

} // namespace host::web
