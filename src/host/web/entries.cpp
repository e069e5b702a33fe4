// The fields' lines, to the page, which keeps a test's entries for the link
// it offers: each line as the keys that type it again, and the number of
// the field it ended. A field read again after a refusal keeps its number.
#include "machine/line_input.h"
#include "machine/text_grid.h"
#include "render/glyph_encoding.h"

#include <cstdint>
#include <emscripten.h>
#include <string>

namespace host::web {
namespace {

// clang-format off
EM_JS(void, page_field_ended, (int field, const char* text, int count), {
    const page = Module.cupidometronPage;
    if (page.fieldEnded) page.fieldEnded(field, new TextDecoder().decode(HEAPU8.slice(text, text + count)));
});
// clang-format on

// What types each code again on the page: a control code as its own byte
// (Ctrl with a key; code 0 as Ctrl+Space, which the editor keeps as 0), a
// glyph as its character.
std::string typed_text(const machine::InputLine& line) {
    constexpr std::uint8_t FirstGlyph = 0x20;
    constexpr std::uint8_t Delete = 0x7F;
    std::string text;
    for (std::size_t i = 0; i < line.length; ++i) {
        const std::uint8_t code = line.codes[i];
        if (code < FirstGlyph || code == Delete)
            text += static_cast<char>(code);
        else
            text += render::GlyphEncoding::utf8().bytes(code);
    }
    return text;
}

// The rows above the field: a prompt that stays for a field read again and
// changes with the next field.
std::string rows_above(int row) {
    std::string rows;
    for (int r = 1; r < row; ++r)
        for (int column = 1; column <= machine::ScreenColumns; ++column)
            rows += static_cast<char>(machine::screen().cell(r, column).glyph);
    return rows;
}

struct FieldCount {
    int field = 0;
    std::string above;
};

void field_ended(const machine::InputLine& line, int marker_row) {
    static FieldCount count;
    std::string above = rows_above(marker_row);
    if (count.field == 0 || above != count.above) {
        ++count.field;
        count.above = std::move(above);
    }
    const std::string text = typed_text(line);
    page_field_ended(count.field, text.data(), static_cast<int>(text.size()));
}

} // namespace
} // namespace host::web

extern "C" {

// Called by the page before main when it wants the entries.
EMSCRIPTEN_KEEPALIVE void cupidometron_report_fields() {
    machine::observe_collected_lines(host::web::field_ended);
}

} // extern "C"
