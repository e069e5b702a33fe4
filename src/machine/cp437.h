#pragma once
// Code page 437: every byte is a glyph.

#include <cstdint>

namespace machine {

// The glyph of a code page 437 byte (0 is shown as a blank).
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte for a Unicode character, or -1 when code page 437 has no such glyph.
// Control characters map to their own bytes.
int unicode_to_cp437(char32_t character);

// The byte for a character typed or pasted as text, or -1 when code page 437
// has no such glyph. A picture glyph of a control position (such as the arrow
// shown for byte 27) counts as missing, so typed text never acts as an
// editing key.
int typed_character_to_cp437(char32_t character);

} // namespace machine
