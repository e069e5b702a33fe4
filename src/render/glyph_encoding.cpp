#include "render/glyph_encoding.h"

#include "machine/cp437.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <optional>

namespace console {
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

bool names_utf8(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded == "utf8";
}

// A byte that a terminal in a one-byte set takes as a control: C0, DEL, C1.
constexpr bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0);
}

// One conversion descriptor, closed on every way out.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : descriptor_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid()) iconv_close(descriptor_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // The whole of `in` converted, or nothing when any of it does not convert
    // (or the set would need a shift state to write it).
    std::optional<std::string> convert(std::string_view in) {
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 16> buffer{};
        char* source = const_cast<char*>(in.data());
        std::size_t source_left = in.size();
        char* target = buffer.data();
        std::size_t target_left = buffer.size();
        if (iconv(descriptor_, &source, &source_left, &target, &target_left) ==
                static_cast<std::size_t>(-1) ||
            source_left != 0)
            return std::nullopt;
        const std::size_t body = buffer.size() - target_left;
        // A stateful set writes its return to the initial state here.
        if (iconv(descriptor_, nullptr, nullptr, &target, &target_left) ==
                static_cast<std::size_t>(-1) ||
            buffer.size() - target_left != body)
            return std::nullopt;
        return std::string(buffer.data(), body);
    }

  private:
    iconv_t descriptor_;
};

// UTF-32 in little-endian order whatever the machine's.
constexpr const char* Utf32 = "UTF-32LE";

std::string utf32_of(char32_t character) {
    const auto c = static_cast<std::uint32_t>(character);
    return {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
            static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
}

char32_t character_of_utf32(std::string_view bytes) {
    std::uint32_t c = 0;
    for (int i = 3; i >= 0; --i)
        c = (c << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return static_cast<char32_t>(c);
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
            static_cast<std::uint32_t>(cp437_to_unicode(static_cast<std::uint8_t>(glyph)));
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

GlyphEncoding GlyphEncoding::for_codeset(std::string_view codeset) {
    if (names_utf8(codeset)) return utf8();
    GlyphEncoding encoding;
    encoding.utf8_ = false;
    const std::string name(codeset);
    encoding.encode_in(name);
    encoding.decode_typed_in(name);
    return encoding;
}

// Only a single byte counts: in the multi-byte sets of the past a character
// of two bytes takes two cells, which would break the grid.
void GlyphEncoding::encode_in(const std::string& codeset) {
    Converter to_set(codeset, Utf32);
    for (int glyph = 0; glyph < 256; ++glyph) {
        Entry& entry = entries_[glyph];
        entry.length = 1;
        entry.bytes[0] = AsciiLookalikes[static_cast<std::size_t>(glyph)];
        if (!to_set.valid()) continue;
        const auto in_set =
            to_set.convert(utf32_of(cp437_to_unicode(static_cast<std::uint8_t>(glyph))));
        if (in_set && in_set->size() == 1 &&
            !is_control_byte(static_cast<unsigned char>((*in_set)[0])))
            entry.bytes[0] = (*in_set)[0];
    }
}

void GlyphEncoding::decode_typed_in(const std::string& codeset) {
    Converter from_set(Utf32, codeset);
    for (int byte = HighBytes; byte < 256; ++byte) {
        auto& code = typed_high_bytes_[static_cast<std::size_t>(byte - HighBytes)];
        code = -1;
        if (!from_set.valid()) continue;
        const auto character = from_set.convert(std::string(1, static_cast<char>(byte)));
        if (character && character->size() == 4)
            code =
                static_cast<std::int16_t>(typed_character_to_cp437(character_of_utf32(*character)));
    }
}

} // namespace console
