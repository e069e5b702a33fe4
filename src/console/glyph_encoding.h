#pragma once
// The bytes that show each code page 437 glyph in the terminal's character set.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

class GlyphEncoding {
  public:
    // UTF-8, the encoding of every modern terminal.
    static const GlyphEncoding& utf8();
    std::string_view bytes(std::uint8_t glyph) const {
        const Entry& entry = entries_[glyph];
        return {entry.bytes.data(), entry.length};
    }
    void append(std::uint8_t glyph, std::string& out) const { out += bytes(glyph); }

  private:
    struct Entry {
        std::array<char, 4> bytes{};
        std::uint8_t length = 0;
    };
    // Encoded once: the writer emits up to 2000 glyphs a frame.
    std::array<Entry, 256> entries_{};
    static GlyphEncoding make_utf8();
};

} // namespace console
