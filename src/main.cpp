#include "affinity/program_flow.h"
#include "console/life_cycle.h"

int main() {
    console::start_program(affinity::program_main);
}
