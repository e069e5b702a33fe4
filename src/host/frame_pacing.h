#pragma once
// The screen's way to the terminal on any platform: frames at most about 60
// a second, and the machine's waits, which show the screen before they block.

#include "host/platform.h"

namespace host {

// Fills in the machine's hooks with the pacing on `platform`, which must
// outlive the program. Before any thread of the platform's starts.
void install_frame_pacing(Platform& platform);

// The program's clock (steady_clock_ns) stands from a stop until the resume,
// so that the bar goes on from where it stood, its steps as evenly spaced
// as before. Both from the one thread that handles job control.
void stop_program_clock();
void start_program_clock();

} // namespace host
