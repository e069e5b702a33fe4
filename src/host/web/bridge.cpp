#include "host/web/bridge.h"

#include <cstdint>
#include <emscripten.h>
#include <vector>

namespace host::web {
namespace {

// clang-format off
EM_JS(void, page_draw, (const std::uint8_t* cells, int count, int row, int column, bool shown,
                       int colour), {
    Module.cupidometronPage.draw(HEAPU8.subarray(cells, cells + count * 4), row, column, shown, colour);
});

EM_JS(void, page_report, (const char* text, int count), {
    Module.cupidometronPage.report(new TextDecoder().decode(HEAPU8.slice(text, text + count)));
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

void draw_cells(std::span<const host::CellChange> changed, const host::Cursor& cursor) {
    // The page reads them in one piece, straight from the program's memory.
    static std::vector<std::uint8_t> packed;
    packed.clear();
    for (const host::CellChange& change : changed) {
        const auto index =
            static_cast<unsigned>((change.row - 1) * machine::ScreenColumns + change.column - 1);
        packed.insert(packed.end(), {static_cast<std::uint8_t>(index & 0xFF),
                                     static_cast<std::uint8_t>(index >> 8), change.cell.glyph,
                                     change.cell.attribute});
    }
    page_draw(packed.data(), static_cast<int>(changed.size()), cursor.row, cursor.column,
              cursor.shown, cursor.colour);
}

void report(std::string_view text) {
    if (!text.empty()) page_report(text.data(), static_cast<int>(text.size()));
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
