#include "render/glyph_encoding.h"

#include "machine/cp437.h"

#include <algorithm>

namespace render {
namespace {

// For a set without the glyph: the ASCII character that looks most like it.
// Box drawing becomes + - | (and = for double lines), shades and blocks #.
constexpr std::string_view AsciiLookalikes =
    // 0x00: the picture glyphs of the control positions
    " oOv***.#o#mfdd*"
    "><|!PS-|^v><L-^v"
    // 0x20 to 0x7E are ASCII; 0x7F is the house
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    // 0x80: accented letters, currency, fractions
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    // 0xB0: shades, then box drawing and blocks
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    // 0xE0: Greek letters and mathematics
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(AsciiLookalikes.size() == 256);

// A byte that a terminal in a one-byte set takes as a control: C0, DEL, C1.
constexpr bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0);
}

} // namespace

std::string_view codeset_in_locale_name(std::string_view name) {
    // language_territory.codeset@modifier
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    const auto codeset = name.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
}

GlyphEncoding GlyphEncoding::make_utf8() {
    GlyphEncoding encoding;
    for (int glyph = 0; glyph < 256; ++glyph) {
        Entry& entry = encoding.entries_[glyph];
        const auto c =
            static_cast<std::uint32_t>(machine::cp437_to_unicode(static_cast<std::uint8_t>(glyph)));
        auto put = [&entry](std::uint32_t byte) {
            entry.bytes[entry.length++] = static_cast<char>(byte);
        };
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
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

const GlyphEncoding& GlyphEncoding::utf8() {
    static const GlyphEncoding encoding = make_utf8();
    return encoding;
}

GlyphEncoding GlyphEncoding::one_byte_set(const OneByteSet& set) {
    GlyphEncoding encoding;
    encoding.utf8_ = false;
    encoding.encode_in(set);
    encoding.decode_typed_in(set);
    return encoding;
}

void GlyphEncoding::encode_in(const OneByteSet& set) {
    for (int glyph = 0; glyph < 256; ++glyph) {
        Entry& entry = entries_[glyph];
        entry.length = 1;
        entry.bytes[0] = AsciiLookalikes[static_cast<std::size_t>(glyph)];
        const std::int16_t byte = set.byte_of_glyph[static_cast<std::size_t>(glyph)];
        if (byte >= 0 && byte < 256 && !is_control_byte(static_cast<unsigned char>(byte)))
            entry.bytes[0] = static_cast<char>(byte);
    }
}

void GlyphEncoding::decode_typed_in(const OneByteSet& set) {
    for (std::size_t high = 0; high < typed_high_bytes_.size(); ++high) {
        const char32_t character = set.character_of_high_byte[high];
        typed_high_bytes_[high] =
            character == NoCharacter
                ? std::int16_t{-1}
                : static_cast<std::int16_t>(machine::typed_character_to_cp437(character));
    }
}

} // namespace render
