#include "host/startup_settings.h"

#include "machine/settings.h"
#include "machine/step_clock.h"

#include <cstdlib>
#include <initializer_list>

namespace host {
namespace {

const char* process_environment(const char* name) {
    return std::getenv(name);
}

} // namespace

void read_startup_settings() {
    machine::use_environment(process_environment);
    machine::pace_runs(machine::read_setting("CUPIDOMETRON_FAST") != machine::Setting::Yes);
    // The coprocessor choice and the display adapter settings have no
    // counterpart on a terminal or a console: they are read and change nothing.
    for (const char* name : {"87", "CGASNOWCHK", "HERC", "VGA"})
        (void)machine::read_setting(name);
}

} // namespace host
