#pragma once
// The program's operations on the one screen it shows: they change the grid,
// raise run-time error 5 on an argument out of range, and let the host know
// the screen changed. Those that every pass of a loop may take (moving the
// cursor, printing, ending the line) are inline.

#include "machine/call_site.h"
#include "machine/error_codes.h"
#include "machine/runtime_error.h"
#include "machine/step_clock.h"
#include "machine/text_grid.h"

#include <cstdint>
#include <string_view>

namespace machine {

namespace detail {

// Every change to the grid may be a drawing of the run; only one that
// drew is worth a word to the clock.
template <class Change>
[[gnu::always_inline]] inline void change_screen(Change change) {
    TextGrid& grid = screen();
    const std::uint64_t drawing = grid.drawing_revision();
    change(grid);
    if (grid.drawing_revision() != drawing) note_drawing();
}

// A refused argument is run-time error 5 at the caller's place.
inline void refuse_unless(bool accepted, CallSite at) {
    if (!accepted) [[unlikely]]
        raise_runtime_error(error_code::IllegalArgument, at);
}

} // namespace detail

// The program's screen operations: range errors end the program with
// run-time error 5 at the caller's place.
void set_screen_mode(int mode, CallSite at = CallSite::current());
void clear_screen();
void set_colour(OptionalArg foreground, OptionalArg background = std::nullopt,
                OptionalArg border = std::nullopt, CallSite at = CallSite::current());
void set_colour(ColourPair colours, CallSite at = CallSite::current());
inline void move_cursor(OptionalArg row, OptionalArg column = std::nullopt,
                        CallSite at = CallSite::current()) {
    detail::change_screen(
        [&](TextGrid& s) { detail::refuse_unless(s.move_cursor(row, column), at); });
}
inline void print_text(std::string_view text) {
    detail::change_screen([text](TextGrid& s) { s.print_text(text); });
}
void put_text(std::string_view text);
inline void end_line() {
    detail::change_screen([](TextGrid& s) { s.end_line(); });
}
void step_cursor_back();
void set_cursor_shown(bool shown);
void open_screen();
void close_screen();

} // namespace machine
