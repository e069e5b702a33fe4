// Start-up to the first full title screen and CPU while idle on it, for the
// Windows program under Wine beside the Linux program, in the end-to-end
// harness's pseudo-terminal: the figures of the Windows section of
// BENCHMARKS.md. Run with the Wine server already started (wineserver -p),
// as scripts/run-tests windows does, so that each run starts a program, not
// Wine's server.
#include "support/pty_session.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int Runs = 10;
constexpr auto Patient = 120s;
constexpr std::string_view TitleEnd = "versione 1.8 - Quirbaldo777";

// User plus system time of every process in the session `leader` leads: the
// program, and under Wine the console process it started.
double session_cpu_ms(pid_t leader) {
    const long ticks = sysconf(_SC_CLK_TCK);
    double total = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // Fields after the command's closing parenthesis: state is field 3.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back(value);
        if (values.size() < 13 || std::stol(values[3]) != leader) continue; // session, field 6
        total += static_cast<double>(std::stol(values[11]) + std::stol(values[12])); // utime, stime
    }
    closedir(proc);
    return total * 1000.0 / static_cast<double>(ticks);
}

e2e::Launch launch(bool windows) {
    if (windows) return {.program = WINE_RUN, .arguments = {WINDOWS_PROGRAM}};
    return {.program = CUPIDOMETRON_BINARY};
}

// The title is whole once its last row is drawn: the program draws a screen in one frame.
double start_up_ms(bool windows) {
    const auto start = Clock::now();
    e2e::PtySession session(launch(windows));
    if (!session.wait_for_text(23, TitleEnd, Patient)) return -1;
    const double taken = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    session.send(e2e::keys::F2);
    session.wait_for_exit(Patient);
    return taken;
}

double idle_cpu_ms(bool windows) {
    e2e::PtySession session(launch(windows));
    if (!session.wait_for_text(23, TitleEnd, Patient)) return -1;
    session.pump_for(500ms); // the start-up's last work settles
    const double before = session_cpu_ms(session.pid());
    session.pump_for(5s);
    const double used = session_cpu_ms(session.pid()) - before;
    session.send(e2e::keys::F2);
    session.wait_for_exit(Patient);
    return used;
}

} // namespace

int main() {
    for (const bool windows : {false, true}) {
        std::vector<double> times;
        for (int run = 0; run < Runs; ++run)
            times.push_back(start_up_ms(windows));
        std::sort(times.begin(), times.end());
        const char* name = windows ? "windows_under_wine" : "linux";
        std::printf("%s start_up_to_title median %.1f ms (min %.1f, max %.1f, %d runs)\n", name,
                    (times[Runs / 2 - 1] + times[Runs / 2]) / 2, times.front(), times.back(), Runs);
        std::printf("%s idle_on_title_cpu_in_5s %.0f ms\n", name, idle_cpu_ms(windows));
    }
}
