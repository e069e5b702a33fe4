#include "machine/runtime_error.h"

#include "machine/arith_fault.h"
#include "machine/host_hooks.h"
#include "machine/text_grid.h"

namespace machine {

std::string runtime_error_report(std::uint16_t code, std::uint32_t place) {
    std::string report = "Error " + std::to_string(code);
    if (code < 241) report += " at pgm-ctr: " + std::to_string(place);
    return report;
}

void raise_runtime_error(std::uint16_t code, CallSite at) {
    raise_runtime_error(code, place_of(at));
}

void raise_runtime_error(std::uint16_t code, std::uint32_t place) {
    if (pending_arith_fault() != 0) code = pending_arith_fault();
    clear_arith_fault();
    const std::string report = runtime_error_report(code, place);
    // The grid records the report as the screen would show it ...
    TextGrid& grid = screen();
    grid.close_screen();
    grid.set_colour(7, 0);
    grid.end_line();
    grid.put_text(report);
    // ... and the user reads it on the terminal's own screen, after the hand-back.
    end_process(1, report);
}

} // namespace machine
