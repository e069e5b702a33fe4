#pragma once
// The terminal's pen, and the shortest SGR that brings it from one
// rendition to the next.

#include "render/look.h"
#include "render/terminal_capabilities.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

struct Rgb {
    int red, green, blue;
};
// The PC text palette's own value of colour 0 to 15.
Rgb pc_palette_value(int colour);

// The PC's own value of `colour` (0..15) as X11 writes a colour: "#rrggbb".
std::string colour_specification(int colour);

// The terminal's current rendition, as far as this program set it.
struct Pen {
    bool known = false; // unknown: anything may be set, only a reset is safe
    std::uint8_t foreground = DefaultColour;
    std::uint8_t background = DefaultColour;
    bool blink = false;
};

// SGR parameters for each colour number 0..15 and DefaultColour; on a
// monochrome terminal the shades' renditions. Empty: no parameter sets it
// alone (the end of a rendition the terminal cannot end alone).
struct ColourParameters {
    std::array<std::string, DefaultColour + 1> foreground;
    std::array<std::string, DefaultColour + 1> background;
};

// The SGR that makes `pen` draw `look` (empty when it already does), the
// shorter of changing what differs and resetting then setting what is
// needed; only the reset where what differs cannot be changed alone.
class PenChanges {
  public:
    explicit PenChanges(const TerminalCapabilities& capabilities);
    std::size_t length(const Pen& pen, const Look& look) const {
        return draws(pen, look) ? 0 : choose(pen, look).length;
    }
    void append(Pen& pen, const Look& look, std::string& out) const {
        if (!draws(pen, look)) append_change(pen, look, out);
    }
    // What append would leave in `pen`, without the bytes.
    void simulate(Pen& pen, const Look& look) const;

  private:
    struct Choice {
        bool reset = false;
        bool foreground = false;
        bool background = false;
        bool blink = false;
        std::size_t length = 0;
    };
    static bool draws(const Pen& pen, const Look& look) {
        return pen.known && pen.background == look.background &&
               (look.is_blank() || (pen.foreground == look.foreground && pen.blink == look.blink));
    }
    void append_change(Pen& pen, const Look& look, std::string& out) const;
    Choice choose(const Pen& pen, const Look& look) const;
    std::size_t parameters_length(const Choice& choice, const Look& look) const;
    std::string_view blink_parameter(bool on) const;
    static void apply(const Choice& choice, const Look& look, Pen& pen);
    ColourParameters table_;
    bool ends_blink_alone_;
};

} // namespace render
