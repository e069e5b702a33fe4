#pragma once
// The screen's way to the terminal on any platform: frames at most about 60
// a second, and the machine's waits, which show the screen before they block.

#include "host/platform.h"

namespace console::host {

// Fills in the machine's hooks with the pacing on `platform`, which must
// outlive the program. Before any thread of the platform's starts.
void install_frame_pacing(Platform& platform);

} // namespace console::host
