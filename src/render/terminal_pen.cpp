#include "render/terminal_pen.h"

#include "render/control_sequence.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace render {
namespace {

using sequence::ParameterSeparator;
using sequence::SelectGraphicRenditionFinal;
constexpr std::string_view ResetParameter = "0";
constexpr std::string_view BlinkOnParameter = "5";
constexpr std::string_view BlinkOffParameter = "25";
constexpr std::string_view BoldOnParameter = "1";
constexpr std::string_view BoldOffParameter = "22";
constexpr std::string_view ReverseOnParameter = "7";
constexpr std::string_view ReverseOffParameter = "27";

constexpr int BrightColours = 8;
constexpr int PaletteSize = 16;

// The PC text palette's own values, in the PC's order.
constexpr std::array<Rgb, PaletteSize> PcPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// The PC palette lists blue before red; ANSI terminals the other way round.
constexpr std::array<int, BrightColours> TerminalIndexOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

ColourParameters ansi_parameters() {
    ColourParameters table;
    for (int colour = 0; colour < PaletteSize; ++colour) {
        // The remainder picks the hue and the half picks the prefix: colour 9 is hue 1, ANSI index
        // 4, so "94" as foreground and "104" as background.
        const std::string index = std::to_string(TerminalIndexOfPcColour[colour % BrightColours]);
        const bool bright = colour >= BrightColours;
        // aixterm's bright forms; the plain ones would need bold, which
        // some terminals show as a heavier font instead.
        table.foreground[colour] = (bright ? "9" : "3") + index;
        table.background[colour] = (bright ? "10" : "4") + index;
    }
    table.foreground[DefaultColour] = "39";
    table.background[DefaultColour] = "49";
    return table;
}

ColourParameters true_colour_parameters() {
    // Starts from the ANSI table to keep 39 and 49 for DefaultColour, which has no palette value;
    // the loop replaces the other sixteen entries.
    ColourParameters table = ansi_parameters();
    for (int colour = 0; colour < PaletteSize; ++colour) {
        const Rgb& rgb = PcPalette[colour];
        const std::string value = std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
                                  std::to_string(rgb.blue);
        table.foreground[colour] = "38;2;" + value;
        table.background[colour] = "48;2;" + value;
    }
    return table;
}

// Only the shades of a monochrome look are ever asked for; a rendition the
// terminal cannot end alone has no parameter for its end.
ColourParameters monochrome_parameters(const TerminalCapabilities& capabilities) {
    ColourParameters table;
    table.foreground[BoldShade] = std::string(BoldOnParameter);
    if (capabilities.ends_bold_alone)
        table.foreground[DefaultColour] = std::string(BoldOffParameter);
    table.background[ReverseShade] = std::string(ReverseOnParameter);
    if (capabilities.ends_reverse_alone)
        table.background[DefaultColour] = std::string(ReverseOffParameter);
    return table;
}

// The 256-colour palette past the sixteen: a 6 x 6 x 6 cube on these
// levels, then a ramp of 24 greys from 8 in steps of 10.
constexpr int CubeStart = 16;
// The steps are uneven (95, then 40 each), so the nearest level is searched for and not found by
// division.
constexpr std::array<int, 6> CubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int GreyStart = 232;
constexpr int GreyCount = 24;
constexpr int GreyFirstLevel = 8;
constexpr int GreyStep = 10;

// The squared distance orders colours as the true one would, and at most 3 * 255 * 255 fits an int
// easily.
int distance(const Rgb& a, const Rgb& b) {
    const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

int nearest_cube_level(int value) {
    int nearest = 0;
    for (int i = 1; i < static_cast<int>(CubeLevels.size()); ++i)
        if (std::abs(CubeLevels[i] - value) < std::abs(CubeLevels[nearest] - value)) nearest = i;
    return nearest;
}

// The palette entry past the sixteen that comes nearest `rgb`: the theme
// leaves those alone, so the PC's colours show as the PC has them.
int fixed_palette_entry(const Rgb& rgb) {
    const int red = nearest_cube_level(rgb.red);
    const int green = nearest_cube_level(rgb.green);
    const int blue = nearest_cube_level(rgb.blue);
    // Red weighs 36, green 6 and blue 1. Brown (170, 85, 0) has levels 3, 1 and 0, giving 16 + 108
    // + 6 = 130.
    int best = CubeStart + red * 36 + green * 6 + blue;
    int best_distance = distance(rgb, {CubeLevels[red], CubeLevels[green], CubeLevels[blue]});
    for (int grey = 0; grey < GreyCount; ++grey) {
        const int level = GreyFirstLevel + grey * GreyStep;
        // A grey must be strictly nearer to replace the cube's entry. For (170, 170, 170) the cube
        // offers 175 at distance 75, but grey 16 has level 168 at distance 12, so entry 248 wins.
        // Black stays at 16, an exact match.
        if (const int d = distance(rgb, {level, level, level}); d < best_distance) {
            best = GreyStart + grey;
            best_distance = d;
        }
    }
    return best;
}

ColourParameters palette256_parameters() {
    ColourParameters table = ansi_parameters();
    for (int colour = 0; colour < PaletteSize; ++colour) {
        const std::string entry = std::to_string(fixed_palette_entry(PcPalette[colour]));
        table.foreground[colour] = "38;5;" + entry;
        table.background[colour] = "48;5;" + entry;
    }
    return table;
}

ColourParameters parameters_for(const TerminalCapabilities& capabilities) {
    switch (capabilities.colours) {
    case ColourMode::TrueColour: return true_colour_parameters();
    case ColourMode::Palette256: return palette256_parameters();
    case ColourMode::Monochrome: return monochrome_parameters(capabilities);
    case ColourMode::Ansi16:
    case ColourMode::None: break;
    }
    return ansi_parameters();
}

} // namespace

Rgb pc_palette_value(int colour) {
    return PcPalette[static_cast<std::size_t>(colour)];
}

std::string colour_specification(int colour) {
    constexpr std::string_view HexDigits = "0123456789abcdef";
    // The index is not checked: `colour` must be 0..15, and DefaultColour has no value here.
    const Rgb& rgb = PcPalette[static_cast<std::size_t>(colour)];
    std::string out = "#";
    for (const int value : {rgb.red, rgb.green, rgb.blue}) {
        // High digit, then low: 170 is 10 and 10, "aa", so colour 6 gives "#aa5500".
        out += HexDigits[static_cast<std::size_t>(value / 16)];
        out += HexDigits[static_cast<std::size_t>(value % 16)];
    }
    return out;
}

PenChanges::PenChanges(const TerminalCapabilities& capabilities)
    : table_(parameters_for(capabilities)), ends_blink_alone_(capabilities.ends_blink_alone) {}

std::string_view PenChanges::blink_parameter(bool on) const {
    if (on) return BlinkOnParameter;
    return ends_blink_alone_ ? BlinkOffParameter : std::string_view{};
}

PenChanges::Choice PenChanges::choose(const Pen& pen, const Look& look) const {
    const bool blank = look.is_blank();
    Choice delta;
    delta.foreground = !blank && (!pen.known || pen.foreground != look.foreground);
    delta.background = !pen.known || pen.background != look.background;
    delta.blink = !blank && (!pen.known || pen.blink != look.blink);
    if (!delta.foreground && !delta.background && !delta.blink) return delta;

    Choice reset;
    reset.reset = true;
    reset.foreground = !blank && look.foreground != DefaultColour;
    reset.background = look.background != DefaultColour;
    reset.blink = !blank && look.blink;
    reset.length = parameters_length(reset, look);
    if (!pen.known) return reset;
    // A change that has no parameter of its own (the end of a rendition
    // the terminal cannot end alone) takes the reset.
    const bool alone = (!delta.foreground || !table_.foreground[look.foreground].empty()) &&
                       (!delta.background || !table_.background[look.background].empty()) &&
                       (!delta.blink || !blink_parameter(look.blink).empty());
    if (!alone) return reset;
    delta.length = parameters_length(delta, look);
    return delta.length <= reset.length ? delta : reset;
}

std::size_t PenChanges::parameters_length(const Choice& choice, const Look& look) const {
    const ColourParameters& table = table_;
    std::size_t length = 0;
    int count = 0;
    if (choice.reset) ++count;
    if (choice.foreground) {
        length += table.foreground[look.foreground].size();
        ++count;
    }
    if (choice.background) {
        length += table.background[look.background].size();
        ++count;
    }
    if (choice.blink) {
        length += blink_parameter(look.blink).size();
        ++count;
    }
    if (choice.reset && count > 1) length += ResetParameter.size();
    if (count > 1) length += static_cast<std::size_t>(count - 1);
    return ControlSequenceIntroducer.size() + length + 1;
}

void PenChanges::simulate(Pen& pen, const Look& look) const {
    const Choice choice = choose(pen, look);
    if (choice.length != 0) apply(choice, look, pen);
}

void PenChanges::apply(const Choice& choice, const Look& look, Pen& pen) {
    // The reset comes first because it overwrites every field; the chosen ones are then set on
    // top. It also makes an unknown pen known.
    if (choice.reset) pen = Pen{true, DefaultColour, DefaultColour, false};
    if (choice.foreground) pen.foreground = look.foreground;
    if (choice.background) pen.background = look.background;
    if (choice.blink) pen.blink = look.blink;
}

void PenChanges::append_change(Pen& pen, const Look& look, std::string& out) const {
    const Choice choice = choose(pen, look);
    if (choice.length == 0) return;
    const ColourParameters& table = table_;
    out += ControlSequenceIntroducer;
    bool first = true;
    auto parameter = [&](std::string_view text) {
        if (!first) out += ParameterSeparator;
        out += text;
        first = false;
    };
    // A reset alone is written without its parameter.
    if (choice.reset && (choice.foreground || choice.background || choice.blink))
        parameter(ResetParameter);
    if (choice.foreground) parameter(table.foreground[look.foreground]);
    if (choice.background) parameter(table.background[look.background]);
    if (choice.blink) parameter(blink_parameter(look.blink));
    out += SelectGraphicRenditionFinal;
    apply(choice, look, pen);
}

} // namespace render
