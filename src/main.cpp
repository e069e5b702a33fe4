#include "affinity/program_flow.h"
#include "command_line.h"
#include "console/life_cycle.h"

#include <span>

int main(int argc, char** argv) {
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = command_line::answer(arguments)) return *status;
    console::start_program(affinity::program_main);
}
