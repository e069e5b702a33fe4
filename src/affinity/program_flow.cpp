#include "affinity/program_flow.h"

#include "console/runtime.h"

namespace affinity {

void program_main() {
    console::init_program();
}
void start_test() {}
void quit_program() {
    console::end_program();
}

} // namespace affinity
