#include "host/posix/character_set.h"
#include "machine/cp437.h"
#include "render/glyph_encoding.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using render::GlyphEncoding;

std::string bytes_of(const GlyphEncoding& encoding, std::uint8_t glyph) {
    return std::string(encoding.bytes(glyph));
}

TEST(GlyphEncoding, UnicodeNamesOfUtf8AreTheUtf8Encoding) {
    for (const char* name : {"UTF-8", "utf8", "Utf-8"}) {
        const GlyphEncoding encoding = host::posix::glyph_encoding_for_codeset(name);
        EXPECT_TRUE(encoding.is_utf8()) << name;
        for (int glyph = 0; glyph < 256; ++glyph)
            ASSERT_EQ(encoding.bytes(static_cast<std::uint8_t>(glyph)),
                      GlyphEncoding::utf8().bytes(static_cast<std::uint8_t>(glyph)))
                << name << " glyph " << glyph;
    }
    EXPECT_EQ(bytes_of(GlyphEncoding::utf8(), 0x85), "\xC3\xA0");
}

// Whatever the set, a glyph is one byte that a terminal shows in one cell:
// never a control (C0, DEL, C1), never the lead of a longer character.
TEST(GlyphEncoding, EveryGlyphIsOnePrintableByteInAnyOtherSet) {
    for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R", "CP1251",
                                "EUC-JP", "GB18030", "no-such-codeset"}) {
        const GlyphEncoding encoding = host::posix::glyph_encoding_for_codeset(codeset);
        EXPECT_FALSE(encoding.is_utf8());
        for (int glyph = 0; glyph < 256; ++glyph) {
            const std::string bytes = bytes_of(encoding, static_cast<std::uint8_t>(glyph));
            ASSERT_EQ(bytes.size(), 1u) << codeset << " glyph " << glyph;
            const auto byte = static_cast<unsigned char>(bytes[0]);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && !(byte >= 0x80 && byte < 0xA0))
                << codeset << " glyph " << glyph << " is byte " << int(byte);
        }
    }
}

TEST(GlyphEncoding, GlyphsTheSetHasAreItsOwnTheRestLookAlike) {
    struct Case {
        std::uint8_t glyph;
        const char* latin1;
        const char* ascii;
    };
    const Case cases[] = {
        {0x85, "\xE0", "a"}, // à
        {0x8A, "\xE8", "e"}, // è
        {0x97, "\xF9", "u"}, // ù
        {0x14, "\xB6", "P"}, // the pilcrow of position 20
        {0xE1, "\xDF", "B"}, // sharp s
        {0xFF, "\xA0", " "}, // no-break space
        {0xBA, "|", "|"},    // double vertical line
        {0xCD, "=", "="},    // double horizontal line
        {0xC4, "-", "-"},    // light horizontal line
        {0xC9, "+", "+"},    // a corner
        {0xB1, "#", "#"},    // a shade
        {0xDB, "#", "#"},    // the full block
        {0x0D, "d", "d"},    // the note of position 13, never a carriage return
        {0x1B, "<", "<"},    // the arrow of position 27, never an Esc
        {0x00, " ", " "},    {0x7F, "^", "^"}, {'A', "A", "A"},
    };
    const GlyphEncoding latin1 = host::posix::glyph_encoding_for_codeset("ISO-8859-1");
    const GlyphEncoding ascii = host::posix::glyph_encoding_for_codeset("ANSI_X3.4-1968");
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(latin1, c.glyph), c.latin1) << "glyph " << int(c.glyph);
        EXPECT_EQ(bytes_of(ascii, c.glyph), c.ascii) << "glyph " << int(c.glyph);
    }
}

TEST(GlyphEncoding, TypedBytesOfTheSetComeBackAsTheirGlyphs) {
    const GlyphEncoding latin1 = host::posix::glyph_encoding_for_codeset("ISO-8859-1");
    EXPECT_EQ(latin1.typed_code(0xE0), 133); // à
    EXPECT_EQ(latin1.typed_code(0xBE), -1);  // ¾: not in code page 437
    EXPECT_EQ(latin1.typed_code(0x85), -1);  // C1 control
    EXPECT_EQ(latin1.typed_code('a'), 'a');
    // Every glyph from 0x80 that Latin-1 has reads back as itself.
    for (int glyph = 0x80; glyph < 256; ++glyph) {
        const std::string bytes = bytes_of(latin1, static_cast<std::uint8_t>(glyph));
        const auto byte = static_cast<unsigned char>(bytes[0]);
        if (byte >= 0x80) {
            EXPECT_EQ(latin1.typed_code(byte), glyph) << "glyph " << glyph;
        }
    }
    const GlyphEncoding euro = host::posix::glyph_encoding_for_codeset("ISO-8859-15");
    EXPECT_EQ(euro.typed_code(0xA4), -1);  // the euro sign
    EXPECT_EQ(euro.typed_code(0xE0), 133); // à stays
    const GlyphEncoding ascii = host::posix::glyph_encoding_for_codeset("ANSI_X3.4-1968");
    for (int byte = 0x80; byte < 256; ++byte)
        EXPECT_EQ(ascii.typed_code(static_cast<std::uint8_t>(byte)), -1) << byte;
}

TEST(GlyphEncoding, CodesetInALocaleName) {
    const std::pair<const char*, const char*> cases[] = {
        {"it_IT.UTF-8", "UTF-8"},
        {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
        {"en_US.utf8", "utf8"},
        {"it_IT", ""},
        {"it_IT@euro", ""},
        {"C", ""},
        {"", ""},
    };
    for (const auto& [name, codeset] : cases)
        EXPECT_EQ(render::codeset_in_locale_name(name), codeset) << name;
}

// Whatever the platform's table says, a glyph never goes out as a byte that
// a terminal takes as a control: C0, DEL or C1.
TEST(GlyphEncoding, AOneByteSetNeverSendsAControlByte) {
    GlyphEncoding::OneByteSet set;
    set.byte_of_glyph.fill(GlyphEncoding::NoByte);
    set.character_of_high_byte.fill(GlyphEncoding::NoCharacter);
    const struct {
        std::uint8_t glyph;
        std::int16_t claimed;
        std::string shown;
    } cases[] = {
        {'A', 0x1B, "A"},                  // ESC: the look-alike, the letter itself
        {'B', 0x7F, "B"},                  // DEL
        {'C', 0x9B, "C"},                  // CSI
        {0xC4, 0x0A, "-"},                 // a line feed for a box line
        {0x85, 0xE0, "\xE0"},              // a printable byte is taken
        {'D', GlyphEncoding::NoByte, "D"}, // none: the look-alike
    };
    for (const auto& c : cases)
        set.byte_of_glyph[c.glyph] = c.claimed;
    const GlyphEncoding encoding = GlyphEncoding::one_byte_set(set);
    for (const auto& c : cases) {
        EXPECT_EQ(bytes_of(encoding, c.glyph), c.shown) << "glyph " << int{c.glyph};
    }
}

} // namespace
