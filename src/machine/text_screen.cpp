// The program's operations on the one screen it shows.
#include "machine/text_screen.h"

namespace machine {

using detail::change_screen;
using detail::refuse_unless;

void set_screen_mode(int mode, CallSite at) {
    change_screen([&](TextGrid& s) { refuse_unless(s.set_screen_mode(mode), at); });
}

void set_colour(OptionalArg foreground, OptionalArg background, OptionalArg border, CallSite at) {
    // The colour shows only in what is written next: nothing to present.
    refuse_unless(screen().set_colour(foreground, background, border), at);
}

void set_colour(ColourPair colours, CallSite at) {
    set_colour(static_cast<std::int16_t>(colours.foreground),
               static_cast<std::int16_t>(colours.background), std::nullopt, at);
}

void clear_screen() {
    change_screen([](TextGrid& s) { s.clear_screen(); });
}
void put_text(std::string_view text) {
    change_screen([text](TextGrid& s) { s.put_text(text); });
}
void step_cursor_back() {
    change_screen([](TextGrid& s) { s.step_cursor_back(); });
}
void set_cursor_shown(bool shown) {
    change_screen([shown](TextGrid& s) { s.set_cursor_shown(shown); });
}
void open_screen() {
    change_screen([](TextGrid& s) { s.open_screen(); });
}
void close_screen() {
    change_screen([](TextGrid& s) { s.close_screen(); });
}

} // namespace machine
