// The program's life in a page: the page's terminal is taken over at once,
// with what xterm.js can do, and the routines run until the program ends.
// One thread and no signals: nothing here is shared with another.
#include "console/frame_pacing.h"
#include "console/life_cycle.h"
#include "console/terminal_session.h"
#include "console/text_screen.h"
#include "console/transfer_control.h"

#include <new>
#include <string_view>
#include <unistd.h>

namespace console {
namespace {

// What xterm.js does, as the native program would read it from a terminfo
// entry. Synchronized update is asked of it like of any terminal.
constexpr TerminalCapabilities PageTerminal = {
    .can_position_cursor = true,
    .has_alternate_screen = true,
    .has_column_address = true,
    .erase_uses_background = true,
    .has_erase_characters = true,
    .has_repeat = true,
    .has_bright_backgrounds = true,
    // OSC 12 and 112: the entry screens' cursor in the colour typed there.
    .has_cursor_colour = true,
    // The PC palette exact, whatever the page's theme.
    .colours = ColourMode::TrueColour,
};

constexpr std::string_view NoMemoryMessage = "cupidometron: out of memory";

// The page's memory is fixed: an allocation that fails ends the program with
// the terminal given back and one line, as natively.
[[noreturn]] void end_without_memory() {
    session::finish_without_memory(1, NoMemoryMessage);
}

} // namespace

void start_program(Routine program_main) {
    // xterm.js hands over and takes UTF-8.
    session::set_terminal(PageTerminal, GlyphEncoding::utf8());
    (void)session::open_output(STDOUT_FILENO);
    std::set_new_handler(end_without_memory);
    (void)session::take_terminal();
    // The take-over and the first screen go out as one frame, when the
    // program first waits.
    hold_frames_until_wait();
    open_screen();
    session::mark_started();
    run_program(program_main);
}

// A page's terminal never goes away, but an end is an end.
void terminal_lost() {
    session::finish_process(1);
}

} // namespace console
