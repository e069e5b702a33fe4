#pragma once
// The colours of the screens, by what they colour: a colour changed here
// changes it on every screen that shows it.

#include "machine/text_screen.h"

namespace affinity {

using machine::Colour;
using machine::ColourPair;

// Set before a screen is cleared to black: the foreground never shows.
inline constexpr ColourPair BlankScreen{Colour::Blue, Colour::Black};
// The bars across the screen: the welcome line, every title line but the
// result screen's, and the result screen's closing line.
inline constexpr ColourPair Banner{Colour::Yellow, Colour::LightBlue};
// The title screen's texts and the result screen's title line.
inline constexpr ColourPair TitleText{Colour::Yellow, Colour::Black};
// The data entry screens' prompt and the field typed below it.
inline constexpr ColourPair PromptText{Colour::Green, Colour::Black};
// The result screen's background and its line of names.
inline constexpr ColourPair ResultBackground{Colour::Cyan, Colour::LightBlue};
inline constexpr ColourPair ScaleText{Colour::LightGrey, Colour::Black};
// The bar and the score printed over its end.
inline constexpr ColourPair BarColours{Colour::Magenta, Colour::White};
inline constexpr ColourPair VerdictText{Colour::LightGreen, Colour::DarkGrey};

} // namespace affinity
