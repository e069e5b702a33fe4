#include "host/posix/character_set.h"

#include "machine/cp437.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <iconv.h>
#include <optional>
#include <string>

namespace host::posix {
namespace {

bool names_utf8(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded == "utf8";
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

    // The whole of `in` converted, or nothing when any of it does not
    // convert (or the set would need a shift state to write it).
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

// Only a single byte counts: in the multi-byte sets of the past a character
// of two bytes takes two cells, which would break the grid.
void find_glyph_bytes(const std::string& codeset, render::GlyphEncoding::OneByteSet& set) {
    set.byte_of_glyph.fill(render::GlyphEncoding::NoByte);
    Converter to_set(codeset, Utf32);
    if (!to_set.valid()) return;
    for (int glyph = 0; glyph < 256; ++glyph) {
        const auto in_set =
            to_set.convert(utf32_of(machine::cp437_to_unicode(static_cast<std::uint8_t>(glyph))));
        if (in_set && in_set->size() == 1)
            set.byte_of_glyph[static_cast<std::size_t>(glyph)] =
                static_cast<unsigned char>((*in_set)[0]);
    }
}

void find_typed_characters(const std::string& codeset, render::GlyphEncoding::OneByteSet& set) {
    set.character_of_high_byte.fill(render::GlyphEncoding::NoCharacter);
    Converter from_set(Utf32, codeset);
    if (!from_set.valid()) return;
    for (std::size_t high = 0; high < set.character_of_high_byte.size(); ++high) {
        const auto character = from_set.convert(std::string(1, static_cast<char>(0x80 + high)));
        if (character && character->size() == 4)
            set.character_of_high_byte[high] = character_of_utf32(*character);
    }
}

} // namespace

render::GlyphEncoding glyph_encoding_for_codeset(std::string_view codeset) {
    if (names_utf8(codeset)) return render::GlyphEncoding::utf8();
    const std::string name(codeset);
    render::GlyphEncoding::OneByteSet set;
    find_glyph_bytes(name, set);
    find_typed_characters(name, set);
    return render::GlyphEncoding::one_byte_set(set);
}

} // namespace host::posix
