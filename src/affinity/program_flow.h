#pragma once
// The program's main routine: title screen, tests, and the F1/F2 flow.

namespace affinity {

void program_main();
void start_test();
void quit_program();

} // namespace affinity
