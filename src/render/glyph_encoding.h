#pragma once
// The terminal's character set, both ways: the bytes that show each code
// page 437 glyph, and the code page 437 code of each character typed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

class GlyphEncoding {
  public:
    // UTF-8, the encoding of every modern terminal.
    static const GlyphEncoding& utf8();
    // A character set other than UTF-8, as the platform's converter gives
    // it: the one byte that stands for each glyph's character (NoByte where
    // none does), and the character each byte from 0x80 up stands for on its
    // own (NoCharacter where none).
    static constexpr std::int16_t NoByte = -1;
    static constexpr char32_t NoCharacter = 0xFFFFFFFF;
    struct OneByteSet {
        std::array<std::int16_t, 256> byte_of_glyph;
        std::array<char32_t, 128> character_of_high_byte;
    };
    // A glyph is its one byte there, or an ASCII look-alike where the set
    // has none; no glyph is ever a control byte.
    static GlyphEncoding one_byte_set(const OneByteSet& set);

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
    void encode_in(const OneByteSet& set);
    void decode_typed_in(const OneByteSet& set);
};

// The character set a locale's name gives ("UTF-8" in "it_IT.UTF-8@euro"),
// or the empty text when the name gives none.
std::string_view codeset_in_locale_name(std::string_view name);

} // namespace render
