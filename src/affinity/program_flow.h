#pragma once
// The program's main routine: title screen, tests, and the F1/F2 flow.
//
// The program is a plain sequence of steps over the machine: it includes the
// machine and itself, and knows nothing of the renderer or any host.

namespace affinity {

void program_main();
void start_test();
void quit_program();

} // namespace affinity
