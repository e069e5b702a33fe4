#pragma once
// How a cell shows on the user's terminal: its look.

#include "machine/text_grid.h"
#include "render/terminal_capabilities.h"

#include <array>
#include <bit>
#include <cstdint>

namespace render {

inline constexpr std::uint8_t DefaultColour = 16; // the terminal's own colour
inline constexpr std::uint8_t AnyColour = 17;     // a blank shows no foreground
inline constexpr std::uint8_t FullBlock = 0xDB;   // the bar's glyph, in code page 437

// A cell as the user sees it. Blanks differ only in their background; a
// full block can be a blank on the block's colour. Two cells that look the
// same need no bytes to turn one into the other.
struct alignas(4) Look {
    std::uint8_t glyph = ' ';
    std::uint8_t foreground = AnyColour; // 0..15, DefaultColour, AnyColour for a blank
    std::uint8_t background = DefaultColour;
    bool blink = false;
    // As one word: the writer compares thousands of looks a frame.
    friend bool operator==(const Look& a, const Look& b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }
    bool is_blank() const { return foreground == AnyColour; }
};
static_assert(sizeof(Look) == sizeof(std::uint32_t));

// On a monochrome terminal a look has two shades each way, kept in the
// colour fields: the foreground bold or not, the background reversed or not.
inline constexpr std::uint8_t BoldShade = 15;   // the PC's bright white
inline constexpr std::uint8_t ReverseShade = 7; // the PC's light grey

inline bool shows_colours(ColourMode mode) {
    return mode != ColourMode::None && mode != ColourMode::Monochrome;
}

// What the terminal is not known to show: equal to no look of a cell.
inline constexpr Look UnknownLook{0, 0xFF, 0xFF, true};

inline bool is_blank_glyph(std::uint8_t glyph) {
    return glyph == 0 || glyph == ' ' || glyph == 0xFF;
}

// A blank on the background `colour`: what an erase leaves with that pen.
inline Look blank_on(std::uint8_t colour) {
    return Look{' ', AnyColour, colour, false};
}

// Whether the terminal shows `colour` as a background exactly as the same
// colour in the foreground.
inline bool shows_as_background(int colour, const TerminalCapabilities& capabilities) {
    if (capabilities.colours == ColourMode::TrueColour ||
        capabilities.colours == ColourMode::Palette256)
        return true;
    if (!shows_colours(capabilities.colours)) return false;
    return colour < 8 || capabilities.has_bright_backgrounds;
}

// Bright text is bold and a field on any colour but black is reversed,
// where the terminal has those renditions; the bar's blocks stay glyphs.
inline Look monochrome_look(const machine::Cell& cell, const TerminalCapabilities& capabilities) {
    constexpr std::uint8_t FirstBrightColour = 8;
    const auto foreground = static_cast<std::uint8_t>(cell.attribute & machine::ForegroundBits);
    const bool reverse =
        capabilities.has_reverse && (cell.attribute & machine::BackgroundBits) != 0;
    const std::uint8_t background = reverse ? ReverseShade : DefaultColour;
    if (is_blank_glyph(cell.glyph)) return blank_on(background);
    const bool bold = capabilities.has_bold && foreground >= FirstBrightColour;
    const bool blink = capabilities.has_blink && (cell.attribute & machine::BlinkBit) != 0;
    return Look{cell.glyph, bold ? BoldShade : DefaultColour, background, blink};
}

inline Look look_of(const machine::Cell& cell, const TerminalCapabilities& capabilities) {
    if (capabilities.colours == ColourMode::Monochrome) return monochrome_look(cell, capabilities);
    const bool coloured = capabilities.colours != ColourMode::None;
    const auto foreground = static_cast<std::uint8_t>(cell.attribute & machine::ForegroundBits);
    const auto background = static_cast<std::uint8_t>((cell.attribute & machine::BackgroundBits) >>
                                                      machine::BackgroundShift);
    const bool blink = capabilities.has_blink && (cell.attribute & machine::BlinkBit) != 0;
    if (is_blank_glyph(cell.glyph)) return blank_on(coloured ? background : DefaultColour);
    // A blank on the block's colour looks the same, and no font can leave
    // gaps between its cells; a blinking block would lose its blink.
    if (cell.glyph == FullBlock && !blink && shows_as_background(foreground, capabilities))
        return blank_on(foreground);
    if (!coloured) return Look{cell.glyph, DefaultColour, DefaultColour, blink};
    return Look{cell.glyph, foreground, background, blink};
}

// look_of for one set of capabilities, by table: the writer asks for up to
// 2000 looks a frame.
class LookTable {
  public:
    explicit LookTable(const TerminalCapabilities& capabilities) {
        for (int attribute = 0; attribute < 256; ++attribute) {
            const auto a = static_cast<machine::CellAttribute>(attribute);
            blank_[a] = std::bit_cast<Word>(look_of({' ', a}, capabilities));
            block_[a] = std::bit_cast<Word>(look_of({FullBlock, a}, capabilities));
            text_[a] = std::bit_cast<Word>(look_of({'A', a}, capabilities));
        }
    }
    Look of(const machine::Cell& cell) const {
        if (is_blank_glyph(cell.glyph)) return std::bit_cast<Look>(blank_[cell.attribute]);
        if (cell.glyph == FullBlock) return std::bit_cast<Look>(block_[cell.attribute]);
        Look look = std::bit_cast<Look>(text_[cell.attribute]);
        look.glyph = cell.glyph;
        return look;
    }

  private:
    using Word = std::uint32_t; // a Look as one word, copied whole
    std::array<Word, 256> blank_{};
    std::array<Word, 256> block_{};
    std::array<Word, 256> text_{};
};

} // namespace render
