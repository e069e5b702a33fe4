// Start-up, the orderly end and run-time errors.
#include "console/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace console {

namespace {

// Each unit of the program gets its own thousands: a place reads as
// unit * 10000 + line, so it stays the same from run to run.
constexpr std::string_view ProgramUnits[] = {
    "program_flow.cpp",
    "data_entry.cpp",
    "affinity_score.cpp",
    "result_screen.cpp",
};
constexpr std::uint32_t OtherUnit = 9;

std::string_view base_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::uint32_t place_of(CallSite site) {
    const auto name = base_name(site.file_name());
    std::uint32_t unit = OtherUnit;
    for (std::uint32_t i = 0; i < std::size(ProgramUnits); ++i)
        if (ProgramUnits[i] == name) unit = i + 1;
    return unit * 10000 + site.line() % 10000;
}

std::string runtime_error_report(std::uint16_t code, std::uint32_t place) {
    std::string report = "Error " + std::to_string(code);
    if (code < 241) report += " at pgm-ctr: " + std::to_string(place);
    return report;
}

Setting read_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return Setting::Unset;
    switch (value[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return Setting::Yes;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return Setting::No;
    default: return Setting::Unset;
    }
}

// --- Placeholder life cycle until the terminal back end lands --------------

void raise_runtime_error(std::uint16_t code, CallSite at) {
    raise_runtime_error(code, place_of(at));
}

void raise_runtime_error(std::uint16_t code, std::uint32_t place) {
    if (pending_arith_fault() != 0) code = pending_arith_fault();
    clear_arith_fault();
    std::fprintf(stderr, "%s\n", runtime_error_report(code, place).c_str());
    std::exit(1);
}

void init_program() {
    clear_arith_fault();
}
void end_program() {
    std::exit(0);
}
void start_program(Routine program_main) {
    program_main();
    end_program();
}
void transfer_control(Routine routine) {
    routine();
    end_program();
}
void note_screen_change() {}
void present_screen() {}
std::uint32_t event_count() {
    return 0;
}
void wait_for_event(std::uint32_t) {}
void sleep_until_ns(std::int64_t) {}
void signal_event() {}
void terminal_lost() { std::_Exit(1); }

} // namespace console
