// The unit tests' end for the machine on its own: the report on standard
// error and the status, as a host ends a run, so that a test can expect it.
#include "machine/host_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void report_and_exit(int status, std::string_view report) {
    if (!report.empty())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()), report.data());
    std::exit(status);
}

[[maybe_unused]] const bool installed = [] {
    machine::HostHooks hooks = machine::standalone_host_hooks();
    hooks.end = report_and_exit;
    machine::install_host_hooks(hooks);
    return true;
}();

} // namespace
