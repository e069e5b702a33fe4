// The Windows console edition's entry point.
#include "affinity/program_flow.h"
#include "command_line.h"
#include "host/windows/life_cycle.h"

#include <cstdio>
#include <span>
#include <string_view>

namespace {

// The trace of a terminal's bytes has no counterpart on a console, whose
// keys come as records.
constexpr std::string_view NoTraceMessage =
    "cupidometron: --trace is not available in the Windows edition\n";
constexpr int Misused = 2;

bool trace_asked(std::span<const char* const> arguments) {
    return !arguments.empty() && std::string_view(arguments.front()) == "--trace";
}

} // namespace

int main(int argc, char** argv) {
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = command_line::answer(arguments)) return *status;
    if (trace_asked(arguments)) {
        std::fwrite(NoTraceMessage.data(), 1, NoTraceMessage.size(), stderr);
        return Misused;
    }
    host::windows::start_program(affinity::program_main);
}
