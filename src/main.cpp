#include "affinity/program_flow.h"
#include "console/runtime.h"

int main() {
    console::start_program(affinity::program_main);
}
