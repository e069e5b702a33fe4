// The program's operations on the one screen it shows.
#include "machine/text_screen.h"

#include "machine/host_hooks.h"
#include "machine/runtime_error.h"
#include "machine/step_clock.h"

namespace machine {
namespace {

// Every change to the grid may be a drawing of the run; a refused argument
// is run-time error 5 at the caller's place.
template <class Change>
void change_screen(Change change) {
    change(screen());
    note_drawing();
}

void refuse_unless(bool accepted, CallSite at) {
    if (!accepted) raise_runtime_error(error_code::IllegalArgument, at);
}

} // namespace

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

void move_cursor(OptionalArg row, OptionalArg column, CallSite at) {
    change_screen([&](TextGrid& s) { refuse_unless(s.move_cursor(row, column), at); });
}

void clear_screen() {
    change_screen([](TextGrid& s) { s.clear_screen(); });
}
void print_text(std::string_view text) {
    change_screen([text](TextGrid& s) { s.print_text(text); });
}
void put_text(std::string_view text) {
    change_screen([text](TextGrid& s) { s.put_text(text); });
}
void end_line() {
    change_screen([](TextGrid& s) { s.end_line(); });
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
