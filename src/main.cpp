#include "affinity/program_flow.h"
#include "command_line.h"
#include "host/posix/life_cycle.h"

#include <span>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // One heap for every thread: the keyboard thread's few keystrokes need no
    // arena of their own, which would cost memory, and time to trim at the end.
    mallopt(M_ARENA_MAX, 1);
#endif
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = command_line::answer(arguments)) return *status;
    host::posix::start_program(affinity::program_main, command_line::trace_file(arguments));
}
