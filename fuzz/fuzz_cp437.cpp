// Typed UTF-8 through the key decoder into code page 437.
//
// Input: a byte stream. Control bytes are left out (they start escape
// sequences or are keys of their own); what remains is read both by the
// decoder and by the reference reader below, which must agree.
#include "fuzz_check.h"
#include "machine/cp437.h"
#include "render/key_decoder.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using machine::cp437_to_unicode;
using machine::Keystroke;
using machine::unicode_to_cp437;
using render::KeyDecoder;

constexpr std::uint8_t Unknown = '?';

// Every glyph is its own byte's, except byte 0, which shows as a blank.
void check_table_once() {
    static const bool checked = [] {
        for (int byte = 1; byte < 256; ++byte) {
            const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(byte));
            FUZZ_CHECK(glyph != 0 && glyph <= 0x10FFFF, "a byte without a glyph");
            FUZZ_CHECK(unicode_to_cp437(glyph) == byte, "a glyph that maps to another byte");
        }
        FUZZ_CHECK(unicode_to_cp437(cp437_to_unicode(0)) == ' ', "byte 0 is not shown as a blank");
        return true;
    }();
    (void)checked;
}

bool is_control(std::uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

struct Continuation {
    int count;
    std::uint8_t low, high; // range of the first continuation byte
};

// Well-formed UTF-8 (the Unicode standard's table of byte sequences).
std::optional<Continuation> continuation_of(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return Continuation{1, 0x80, 0xBF};
    if (lead == 0xE0) return Continuation{2, 0xA0, 0xBF};
    if (lead == 0xED) return Continuation{2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return Continuation{2, 0x80, 0xBF};
    if (lead == 0xF0) return Continuation{3, 0x90, 0xBF};
    if (lead == 0xF4) return Continuation{3, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return Continuation{3, 0x80, 0xBF};
    return std::nullopt;
}

// The reference reading: each character becomes its code page 437 byte or
// "?" (a picture glyph of a control position included); each ill-formed piece (its longest valid
// beginning) one "?"; a character cut off by the end of the input nothing.
std::vector<Keystroke> reference_keys(const std::vector<std::uint8_t>& bytes) {
    std::vector<Keystroke> keys;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i++];
        if (lead < 0x80) {
            keys.push_back(machine::character_key(lead));
            continue;
        }
        const auto form = continuation_of(lead);
        if (!form) {
            keys.push_back(machine::character_key(Unknown));
            continue;
        }
        char32_t value = lead & (0x3F >> form->count);
        int taken = 0;
        std::uint8_t low = form->low, high = form->high;
        while (taken < form->count && i < bytes.size() && bytes[i] >= low && bytes[i] <= high) {
            value = (value << 6) | (bytes[i++] & 0x3F);
            ++taken;
            low = 0x80;
            high = 0xBF;
        }
        if (taken == form->count) {
            const int code = machine::typed_character_to_cp437(value);
            keys.push_back(
                machine::character_key(code < 0 ? Unknown : static_cast<std::uint8_t>(code)));
        } else if (i < bytes.size()) {
            keys.push_back(machine::character_key(Unknown));
        }
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_table_once();

    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < size; ++i)
        if (!is_control(data[i])) bytes.push_back(data[i]);

    KeyDecoder decoder;
    std::vector<Keystroke> keys;
    const auto now = KeyDecoder::TimePoint{} + std::chrono::hours(1);
    decoder.feed(bytes, now, keys);
    decoder.expire(now + std::chrono::hours(1), keys);

    for (const Keystroke& key : keys) {
        FUZZ_CHECK(key.id == machine::KeyId::Character && key.modifiers == 0,
                   "typed text gave a key without a character code");
        FUZZ_CHECK(!is_control(key.code), "typed text gave an editing key");
        const char32_t glyph = cp437_to_unicode(key.code);
        FUZZ_CHECK(glyph != 0 && unicode_to_cp437(glyph) == key.code,
                   "a decoded code without its own glyph");
    }
    FUZZ_CHECK(keys == reference_keys(bytes), "decoded text differs from the UTF-8 reading");
    return 0;
}
