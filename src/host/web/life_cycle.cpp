#include "host/web/life_cycle.h"

#include "host/host.h"
#include "host/web/platform.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"

#include <new>
#include <string_view>

namespace host::web {
namespace {

// What xterm.js does, as the native program would read it from a terminfo
// entry. Synchronized update is asked of it like of any terminal.
constexpr render::TerminalCapabilities PageTerminal = {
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
    .colours = render::ColourMode::TrueColour,
};

constexpr std::string_view NoMemoryMessage = "cupidometron: out of memory";

// The page's memory is fixed: an allocation that fails ends the program with
// the terminal given back and one line, as natively.
[[noreturn]] void end_without_memory() {
    host::end_without_memory(1, NoMemoryMessage);
}

} // namespace

void start_program(machine::Routine program_main) {
    static PagePlatform platform;
    // xterm.js takes and hands over UTF-8.
    host::attach(platform, PageTerminal, render::GlyphEncoding::utf8());
    std::set_new_handler(end_without_memory);
    // No modes to set: the take-over cannot fail.
    (void)host::take_terminal();
    host::run(program_main);
}

} // namespace host::web
