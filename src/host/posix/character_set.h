#pragma once
// The locale's character set as the frame writer and the key decoder need
// it: UTF-8, or the character each byte of a one-byte set stands for, as
// the system's converter (iconv) says.

#include "render/glyph_encoding.h"

#include <string_view>

namespace host::posix {

// The character set a locale names (nl_langinfo(CODESET)). UTF-8 is
// GlyphEncoding::utf8(); any other set is read byte by byte, and a set the
// system does not know has only ASCII look-alikes.
render::GlyphEncoding glyph_encoding_for_codeset(std::string_view codeset);

} // namespace host::posix
