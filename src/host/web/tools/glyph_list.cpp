// The code page's glyphs, one Unicode code point a line in hexadecimal: the
// characters the page's font must hold.
#include "machine/cp437.h"

#include <cstdio>

int main() {
    for (int byte = 0; byte < 256; ++byte)
        std::printf("%X\n", static_cast<unsigned>(
                                machine::cp437_to_unicode(static_cast<std::uint8_t>(byte))));
}
