#pragma once
// Terminal capabilities in test output, every field by name, rather than as
// the bytes of an object; and a test of a terminfo entry named after it.

#include "render/terminal_capabilities.h"

#include <ostream>
#include <string>

namespace render {
// Readable failures: every field by name.
inline void PrintTo(const TerminalCapabilities& c, std::ostream* out) {
    *out << "{cup " << c.can_position_cursor << ", alternate " << c.has_alternate_screen << " mode "
         << static_cast<int>(c.alternate_screen) << ", mouse " << c.reports_mouse << ", hpa "
         << c.has_column_address << ", bce " << c.erase_uses_background << ", ech "
         << c.has_erase_characters << ", rep " << c.has_repeat << ", bright backgrounds "
         << c.has_bright_backgrounds << ", bold/blink/reverse " << c.has_bold << c.has_blink
         << c.has_reverse << ", ended alone " << c.ends_bold_alone << c.ends_blink_alone
         << c.ends_reverse_alone << ", cursor colour " << c.has_cursor_colour << ", colours "
         << static_cast<int>(c.colours) << "}";
}
} // namespace render

namespace test_support {
// A parameter's `terminal` as its test's name, which takes no '-'.
struct NamedAfterTerminal {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.terminal;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    }
};
} // namespace test_support
