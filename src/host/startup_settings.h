#pragma once
// The settings a native platform reads from its process's environment at
// start-up, before anything else.

namespace host {

// The machine's settings come from the process environment from here on;
// whether its runs keep the PC's time (CUPIDOMETRON_FAST) and the PC's own
// start-up settings are read at once.
void read_startup_settings();

} // namespace host
