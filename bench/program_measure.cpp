// Whole-program figures: the real binary in a pseudo-terminal, read through
// the emulator the end-to-end tests use. Prints "name: value unit" lines.
//
//   program_measure [path/to/cupidometron [directory for the tests' bytes]]
//
// Times are taken when the harness has read the output, so they include the
// pty's and the emulator's latency (well under a millisecond here).
#include "support/pty_session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::PtySession;
using e2e::VirtualTerminal;
namespace keys = e2e::keys;

std::string binary = CUPIDOMETRON_BINARY;
std::string dump_directory; // where each test's bytes go, when asked

constexpr std::string_view VersionLine = "versione 1.8 - Quirbaldo777";
constexpr std::string_view ClosingLine = "Premi F1 per uscire da questo schifo";
constexpr std::string_view FrameStart = "\x1b[?2026h";
constexpr auto Patient = 30s; // generous: a figure is late, never missing

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void print(std::string_view name, double value, std::string_view unit, int decimals = 1) {
    std::cout << name << ": " << std::fixed << std::setprecision(decimals) << value << ' ' << unit
              << '\n';
}

e2e::Launch launch(bool fast) {
    e2e::Launch l{.program = binary};
    if (fast)
        l.environment = {"CUPIDOMETRON_FAST=Y"};
    else
        l.unset_environment = {"CUPIDOMETRON_FAST"};
    return l;
}

// On-CPU time of every live thread, in nanoseconds: /proc's stat counts in
// 10 ms ticks, too coarse for an idle wait.
std::chrono::nanoseconds cpu_of(pid_t pid) {
    std::int64_t total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "schedstat");
        std::int64_t on_cpu = 0;
        if (stat >> on_cpu) total += on_cpu;
    }
    return std::chrono::nanoseconds(total);
}

struct CellState {
    char32_t glyph = U' ';
    int foreground = -1, background = -1;
    bool blink = false;
    bool operator==(const CellState&) const = default;
};

// Watches every batch of output the harness reads: what changed on the
// emulator's screen since the batch before, and when.
class Observer {
  public:
    explicit Observer(PtySession& session) : session_(session), cells_(25 * 80) { look(); }

    void look() {
        const VirtualTerminal& screen = session_.terminal();
        int changed = 0;
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const e2e::ScreenCell c = screen.cell(row, column);
                const CellState now{c.glyph, c.foreground, c.background, c.blink};
                CellState& before = cells_[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
                if (now != before) ++changed;
                before = now;
            }
        changed_cells_ += changed;
        if (!bar_seen_ && screen.cell(13, 12).glyph == U'\u2588') {
            bar_seen_ = true;
            bar_seen_at_ = Clock::now();
            bar_seen_cpu_ = cpu_of(session_.pid());
        }
    }

    // Waits for `done` to hold, looking at every batch on the way.
    void wait(const e2e::ScreenCondition& done, std::string_view what) {
        const bool ok = session_.wait_until(
            [&](const VirtualTerminal& screen) {
                look();
                return done(screen);
            },
            Patient);
        if (!ok)
            throw std::runtime_error("gave up waiting for " + std::string(what) + "\n" +
                                     session_.screen_text());
    }
    void wait_for_row(int row, std::string_view text) {
        wait(
            [&](const VirtualTerminal& s) {
                return s.row_text(row).find(text) != std::string::npos;
            },
            text);
    }
    // The field that asks for `prompt` is on the terminal, so that every
    // entry screen reaches it, as it does for someone typing.
    void wait_for_field(std::string_view prompt) {
        wait(
            [prompt](const VirtualTerminal& s) {
                return s.row_text(7).find(prompt) != std::string::npos && s.cursor_row() == 9 &&
                       s.cursor_column() == 3;
            },
            prompt);
    }

    std::int64_t changed_cells() const { return changed_cells_; }
    const std::string& received() const { return session_.terminal().received(); }
    std::size_t bytes() const { return received().size(); }
    std::int64_t frames_since(std::size_t offset) const {
        const std::string& all = session_.terminal().received();
        std::int64_t count = 0;
        for (auto at = all.find(FrameStart, offset); at != std::string::npos;
             at = all.find(FrameStart, at + 1))
            ++count;
        return count;
    }
    bool bar_seen() const { return bar_seen_; }
    Clock::time_point bar_seen_at() const { return bar_seen_at_; }
    std::chrono::nanoseconds bar_seen_cpu() const { return bar_seen_cpu_; }
    void forget_bar() { bar_seen_ = false; }

  private:
    PtySession& session_;
    std::vector<CellState> cells_;
    std::int64_t changed_cells_ = 0;
    bool bar_seen_ = false;
    Clock::time_point bar_seen_at_{};
    std::chrono::nanoseconds bar_seen_cpu_{0};
};

void type(PtySession& session, std::string_view entry) {
    session.send(entry);
    session.send(keys::Enter);
}

// One test of score 60, from the first entry field to the closing line.
// Returns when the last Enter was sent.
Clock::time_point enter_score_of_sixty(PtySession& session, Observer& watch) {
    Clock::time_point last_enter{};
    struct Field {
        std::string_view prompt, entry;
    };
    for (const auto& [prompt, entry] :
         {Field{"nome di LUI", "Mario"}, Field{"sommando", "35"}, Field{"mese di nascita", "12"},
          Field{"nome di LEI", "Anna"}, Field{"sommando", "40"}, Field{"mese di nascita", "12"}}) {
        watch.wait_for_field(prompt);
        last_enter = Clock::now();
        type(session, entry);
    }
    watch.wait_for_row(23, ClosingLine);
    return last_enter;
}

void quit_from_result_screen(PtySession& session) {
    session.send(keys::F1);
    const e2e::ProcessEnd end = session.wait_for_exit(Patient);
    if (!end.exited || end.status != 0) throw std::runtime_error("the program did not end cleanly");
}

long status_field_kb(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size() + 1));
    throw std::runtime_error("no " + std::string(field) + " in /proc status");
}

void measure_start_up() {
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        const auto spawned = Clock::now();
        PtySession session(launch(true));
        if (!session.wait_for_text(23, VersionLine, Patient))
            throw std::runtime_error("no title screen\n" + session.screen_text());
        times.push_back(ms(Clock::now() - spawned));
        session.send(keys::F2);
        session.wait_for_exit(Patient);
    }
    std::sort(times.begin(), times.end());
    print("start_up_to_title_median", (times[4] + times[5]) / 2, "ms", 2);
    print("start_up_to_title_min", times.front(), "ms", 2);
    print("start_up_to_title_max", times.back(), "ms", 2);
}

void measure_idle_title() {
    PtySession session(launch(false));
    if (!session.wait_for_text(23, VersionLine, Patient))
        throw std::runtime_error("no title screen\n" + session.screen_text());
    session.pump_for(200ms); // let the start-up's last frame settle
    const auto cpu_before = cpu_of(session.pid());
    const auto bytes_before = session.terminal().received().size();
    session.pump_for(5s);
    print("title_idle_cpu_in_5s", ms(cpu_of(session.pid()) - cpu_before), "ms", 3);
    print("title_idle_bytes_in_5s",
          static_cast<double>(session.terminal().received().size() - bytes_before), "bytes", 0);
    session.send(keys::F2);
    session.wait_for_exit(Patient);
}

void measure_test_of_sixty(bool fast) {
    const std::string prefix = fast ? "fast_" : "paced_";
    PtySession session(launch(fast));
    Observer watch(session);
    watch.wait_for_row(23, VersionLine);
    const std::size_t bytes_before = watch.bytes();
    const std::int64_t cells_before = watch.changed_cells();
    const auto cpu_before = cpu_of(session.pid());
    const auto f1_at = Clock::now();
    session.send(keys::F1);
    const auto last_enter = enter_score_of_sixty(session, watch);
    const auto closing_at = Clock::now();
    const auto cpu_after = cpu_of(session.pid());
    const std::size_t bytes = watch.bytes() - bytes_before;

    print(prefix + "f1_to_closing_line", ms(closing_at - f1_at), "ms");
    print(prefix + "last_enter_to_closing_line", ms(closing_at - last_enter), "ms");
    if (watch.bar_seen()) {
        const auto bar_wall = closing_at - watch.bar_seen_at();
        const auto bar_cpu = cpu_after - watch.bar_seen_cpu();
        print(prefix + "bar_wall", ms(bar_wall), "ms");
        print(prefix + "bar_cpu", ms(bar_cpu), "ms");
        print(prefix + "bar_cpu_fraction_of_wall",
              100.0 * ms(bar_cpu) / std::max(ms(bar_wall), 1e-9), "%");
    }
    print(prefix + "test_cpu_f1_to_closing_line", ms(cpu_after - cpu_before), "ms");
    print(prefix + "test_bytes_written", static_cast<double>(bytes), "bytes", 0);
    print(prefix + "test_frames", static_cast<double>(watch.frames_since(bytes_before)), "frames",
          0);
    const auto cells = watch.changed_cells() - cells_before;
    print(prefix + "test_cells_changed_on_screen", static_cast<double>(cells), "cells", 0);
    print(prefix + "test_bytes_per_changed_cell",
          static_cast<double>(bytes) / std::max<double>(cells, 1), "bytes", 2);
    if (!dump_directory.empty())
        std::ofstream(dump_directory + "/" + prefix + "test.bytes", std::ios::binary)
            << watch.received().substr(bytes_before);
    quit_from_result_screen(session);
    print(prefix + "process_cpu_total", ms(session.cpu_time()), "ms", 1);
}

void measure_ten_tests() {
    PtySession session(launch(true));
    Observer watch(session);
    watch.wait_for_row(23, VersionLine);
    print("vmhwm_on_title", static_cast<double>(status_field_kb(session.pid(), "VmHWM:")), "kB", 0);
    session.send(keys::F1);
    for (int test = 1; test <= 10; ++test) {
        enter_score_of_sixty(session, watch);
        if (test == 1)
            print("vmhwm_after_1_test",
                  static_cast<double>(status_field_kb(session.pid(), "VmHWM:")), "kB", 0);
        if (test < 10) session.send(keys::F2);
    }
    print("vmhwm_after_10_tests", static_cast<double>(status_field_kb(session.pid(), "VmHWM:")),
          "kB", 0);
    print("vmrss_after_10_tests", static_cast<double>(status_field_kb(session.pid(), "VmRSS:")),
          "kB", 0);
    quit_from_result_screen(session);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) binary = argv[1];
    if (argc > 2) dump_directory = argv[2];
    try {
        measure_start_up();
        measure_test_of_sixty(true);
        measure_test_of_sixty(false);
        measure_idle_title();
        measure_ten_tests();
    } catch (const std::exception& error) {
        std::cerr << "program_measure: " << error.what() << '\n';
        return 1;
    }
}
