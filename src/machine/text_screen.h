#pragma once
// The program's operations on the one screen it shows: they change the grid,
// raise run-time error 5 on an argument out of range, and let the host know
// the screen changed.

#include "machine/call_site.h"
#include "machine/text_grid.h"

#include <string_view>

namespace machine {

// The program's screen operations: range errors end the program with
// run-time error 5 at the caller's place.
void set_screen_mode(int mode, CallSite at = CallSite::current());
void clear_screen();
void set_colour(OptionalArg foreground, OptionalArg background = std::nullopt,
                OptionalArg border = std::nullopt, CallSite at = CallSite::current());
void set_colour(ColourPair colours, CallSite at = CallSite::current());
void move_cursor(OptionalArg row, OptionalArg column = std::nullopt,
                 CallSite at = CallSite::current());
void print_text(std::string_view text);
void put_text(std::string_view text);
void end_line();
void step_cursor_back();
void set_cursor_shown(bool shown);
void open_screen();
void close_screen();

} // namespace machine
