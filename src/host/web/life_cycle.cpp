#include "host/web/life_cycle.h"

#include "host/host.h"
#include "host/web/platform.h"

#include <new>
#include <string_view>

namespace host::web {
namespace {

constexpr std::string_view NoMemoryMessage = "cupidometron: out of memory";

// The page's memory is fixed: an allocation that fails ends the program with
// the terminal given back and one line, as natively.
[[noreturn]] void end_without_memory() {
    host::end_without_memory(1, NoMemoryMessage);
}

} // namespace

void start_program(machine::Routine program_main) {
    static PagePlatform platform;
    // The page draws the cells itself: no terminal's bytes.
    host::attach_cells(platform);
    std::set_new_handler(end_without_memory);
    // No modes to set: the take-over cannot fail.
    (void)host::take_terminal();
    host::run(program_main);
}

} // namespace host::web
