#include "console/call_site.h"

#include <iterator>
#include <string_view>

namespace console {
namespace {

// Each unit of the program gets its own ten thousands: a place reads as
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

} // namespace console
