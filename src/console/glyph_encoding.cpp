/*
 * Builds a table of the UTF-8 bytes for all 256 code page 437 glyphs, so that writing a glyph
 * later is a plain copy.
 */
#include "console/glyph_encoding.h"

#include "console/cp437.h"

namespace console {

GlyphEncoding GlyphEncoding::make_utf8() {
    GlyphEncoding encoding;
    for (int glyph = 0; glyph < 256; ++glyph) {
        Entry& entry = encoding.entries_[glyph];
        const auto c =
            static_cast<std::uint32_t>(cp437_to_unicode(static_cast<std::uint8_t>(glyph)));
        auto put = [&entry](std::uint32_t byte) {
            entry.bytes[entry.length++] = static_cast<char>(byte);
        };
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: its top bits give 3, its low six give 29 hex.
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else {
            // Code page 437 lies wholly in the basic multilingual plane.
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return encoding;
}

// Built on the first call and kept until the program ends, so a writer may hold its address.
const GlyphEncoding& GlyphEncoding::utf8() {
    static const GlyphEncoding encoding = make_utf8();
    return encoding;
}

} // namespace console
