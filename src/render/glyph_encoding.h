#pragma once
// The terminal's character set, both ways: the bytes that show each code
// page 437 glyph, and the code page 437 code of each character typed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

class GlyphEncoding {
  public:
    // UTF-8, the encoding of every modern terminal.
    static const GlyphEncoding& utf8();
    // The character set a locale names (nl_langinfo(CODESET)). UTF-8 is as
    // above. In any other set a glyph is its one byte there, or an ASCII
    // look-alike where the set has none; no glyph is ever a control byte.
    static GlyphEncoding for_codeset(std::string_view codeset);

    std::string_view bytes(std::uint8_t glyph) const {
        const Entry& entry = entries_[glyph];
        return {entry.bytes.data(), entry.length};
    }

    // Typed bytes from 0x80 up are UTF-8, or else one character each.
    bool is_utf8() const { return utf8_; }
    // In a one-byte set: the code page 437 code that a typed byte from 0x80
    // up stands for, or -1 when code page 437 has no such character.
    int typed_code(std::uint8_t byte) const {
        return byte < HighBytes ? byte : typed_high_bytes_[byte - HighBytes];
    }

  private:
    static constexpr int HighBytes = 0x80;
    struct Entry {
        std::array<char, 4> bytes{};
        std::uint8_t length = 0;
    };
    // Encoded once: the writer emits up to 2000 glyphs a frame.
    std::array<Entry, 256> entries_{};
    std::array<std::int16_t, 128> typed_high_bytes_{};
    bool utf8_ = true;
    static GlyphEncoding make_utf8();
    void encode_in(const std::string& codeset);
    void decode_typed_in(const std::string& codeset);
};

// The character set a locale's name gives ("UTF-8" in "it_IT.UTF-8@euro"),
// or the empty text when the name gives none.
std::string_view codeset_in_locale_name(std::string_view name);

} // namespace console
