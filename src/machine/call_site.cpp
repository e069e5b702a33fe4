#include "machine/call_site.h"

#include <array>
#include <exception>
#include <string_view>

namespace machine {
namespace {

constexpr std::uint32_t HighestUnit = 8;
constexpr std::uint32_t OtherUnit = 9;
constexpr std::uint32_t UnitSpan = 10000;

struct Registered {
    const char* file = nullptr;
    std::uint32_t number = 0;
};

// Filled while the program's files start up, before main; read only after.
// Constant-initialised, so it is there before the first unit registers.
std::array<Registered, HighestUnit> units{};
std::size_t unit_count = 0;

} // namespace

ProgramUnit::ProgramUnit(std::uint32_t number, const char* file) {
    // A number out of range or a unit too many is a fault of the program's
    // own text: it would change the places users see.
    if (number == 0 || number > HighestUnit || unit_count == units.size()) std::terminate();
    units[unit_count++] = {file, number};
}

std::uint32_t place_of(CallSite site) {
    // Both names come from the same file's own __builtin_FILE, so they are
    // the same text wherever the build keeps the file.
    const std::string_view file = site.file_name();
    std::uint32_t unit = OtherUnit;
    for (std::size_t i = 0; i < unit_count; ++i)
        if (file == units[i].file) unit = units[i].number;
    return unit * UnitSpan + site.line() % UnitSpan;
}

} // namespace machine
