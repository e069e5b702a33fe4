// Whole-program figures: the real binary in a pseudo-terminal, read through
// the emulator the end-to-end tests use. Prints "name: value unit" lines, then
// a table of the bytes written beside a curses program's for the same screens.
//
//   program_measure [--bytes | --bar | --slow-link | --lightness | --check-peer]
//   [path/to/cupidometron [directory for the tests' bytes]]
//
// --bytes prints only the table of bytes; --bar only the bar's CPU and
// wakes beside the curses peer's (medians of several rounds); --slow-link
// only the figures through a slow line; --lightness only the table of
// start-up, exit and memory; --check-peer only checks that the curses
// program shows the same title screen (exit status 1 if not).
// Times are taken when the harness has read the output, so they include the
// pty's and the emulator's latency (well under a millisecond here).
#include "screen_snapshot.h"
#include "support/pty_session.h"
#include "support/whole_test.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::PtySession;
using e2e::VirtualTerminal;
namespace keys = e2e::keys;

std::string binary = CUPIDOMETRON_BINARY;
#ifdef CURSES_PEER_BINARY
const std::optional<std::string> peer_binary = CURSES_PEER_BINARY;
#else
const std::optional<std::string> peer_binary; // ncursesw was missing at build time
#endif
#ifdef SLOW_LINK_BINARY
const std::optional<std::string> slow_link_binary = SLOW_LINK_BINARY;
#else
const std::optional<std::string> slow_link_binary;
#endif
std::string dump_directory; // where each test's bytes go, when asked

constexpr std::string_view VersionLine = "versione 1.8 - Quirbaldo777";
constexpr std::string_view ClosingLine = "Premi F1 per uscire da questo schifo";
constexpr std::string_view FrameStart = "\x1b[?2026h";
constexpr int BarRounds = 7;  // for the medians of the bar's CPU and wakes
constexpr auto Patient = 30s; // generous: a figure is late, never missing
constexpr std::string_view DefaultTerm = "xterm-256color";
// Both programs get the same UTF-8 locale, whatever the caller's.
constexpr std::string_view Locale = "LC_ALL=C.UTF-8";
// With bce, ech and rep (xterm-256color, linux), with none of them (tmux-256color,
// screen), and without colour: with no mouse and no alternate screen (vt100), and
// with a mouse and the alternate screen of mode 47 (xterm-mono).
constexpr std::string_view MonochromeTerms[] = {"vt100", "xterm-mono"};
constexpr int BarColour = 5; // the bar's PC colour, magenta
constexpr std::string_view MeasuredTerms[] = {"xterm-256color", "tmux-256color", "screen",
                                              "linux",          "vt100",         "xterm-mono"};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void print(std::string_view name, double value, std::string_view unit, int decimals = 1) {
    std::cout << name << ": " << std::fixed << std::setprecision(decimals) << value << ' ' << unit
              << '\n';
}

// The same terminal for every run, whatever the caller's environment says.
e2e::Launch terminal_of(std::string program, std::string_view term) {
    return {.program = std::move(program),
            .environment = {"TERM=" + std::string(term), std::string(Locale)},
            .unset_environment = {"COLORTERM", "NO_COLOR", "CUPIDOMETRON_PALETTE"}};
}

// `baud` above 0: through a line of that speed (bench/slow_link.cpp).
e2e::Launch launch(bool fast, std::string_view term = DefaultTerm, long baud = 0) {
    e2e::Launch l = terminal_of(binary, term);
    if (baud > 0) {
        if (!slow_link_binary) throw std::runtime_error("slow_link not built");
        l.program = *slow_link_binary;
        l.arguments = {std::to_string(baud), binary};
    }
    if (fast)
        l.environment.push_back("CUPIDOMETRON_FAST=Y");
    else
        l.unset_environment.push_back("CUPIDOMETRON_FAST");
    return l;
}

// CPU time of the whole process so far. The kernel brings a running
// thread's count up to date when this clock is read; /proc's schedstat lags
// by up to a scheduler tick, which made short spans read more than their wall time.
std::chrono::nanoseconds cpu_of(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0)
        throw std::runtime_error("cannot read the program's CPU clock");
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Context switches of every live thread, voluntary and not; or only the
// voluntary ones, the thread's own sleeps, which the machine's load does not
// add to: its wakes.
std::int64_t switches_of(pid_t pid, bool voluntary_only = false) {

    std::int64_t total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (voluntary_only ? line.starts_with("voluntary_ctxt_switches:")
                               : line.find("ctxt_switches:") != std::string::npos)
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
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
    Observer(PtySession& session, std::string_view term)
        : session_(session), cells_(25 * 80),
          monochrome_(std::ranges::find(MonochromeTerms, term) != std::end(MonochromeTerms)) {
        look();
    }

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
        // Paced, each batch read during the bar is one frame; the batch that
        // shows the bar first also holds the rest of the result screen.
        if (bar_seen_ && bytes() > bytes_at_last_look_)
            bar_batches_.push_back(bytes() - bytes_at_last_look_);
        if (bar_seen_) note_bar_step(screen);
        bytes_at_last_look_ = bytes();
        if (!bar_seen_ && shows_bar_block(screen.cell(13, 12))) {
            // CPU first: the clock is read at once after it, never before.
            bar_seen_ = true;
            bar_seen_at_ = Clock::now();
            bar_end_column_ = 12;
            step_times_ = {bar_seen_at_};
            last_column_at_ = bar_seen_at_;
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
    // When the bar's end column moved on screen: the first entry is the first cell.
    const std::vector<Clock::time_point>& step_times() const { return step_times_; }
    Clock::time_point bar_seen_at() const { return bar_seen_at_; }
    void forget_bar() { bar_seen_ = false; }
    // Median bytes of the batches read since the bar appeared; 0 if none.
    std::size_t median_bar_batch() const {
        if (bar_batches_.empty()) return 0;
        std::vector<std::size_t> sizes = bar_batches_;
        std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
        return sizes[sizes.size() / 2];
    }

  private:
    // Without colours the bar's blocks are glyphs in the terminal's own shade.
    bool shows_bar_block(const e2e::ScreenCell& cell) const {
        if (monochrome_) return cell.glyph == U'\u2588';
        return e2e::shows_full_block(cell, BarColour);
    }

    void note_bar_step(const VirtualTerminal& screen) {
        int end = bar_end_column_;
        while (end < 80 && shows_bar_block(screen.cell(13, end + 1)))
            ++end;
        if (end == bar_end_column_) return;
        bar_end_column_ = end;
        // On a slow line one frame's cells arrive one by one: columns that
        // follow each other this closely are one step.
        const auto now = Clock::now();
        if (now - last_column_at_ > SameStep) step_times_.push_back(now);
        last_column_at_ = now;
    }

    PtySession& session_;
    std::vector<CellState> cells_;
    bool monochrome_;
    static constexpr auto SameStep = 5ms;
    int bar_end_column_ = 12;
    std::vector<Clock::time_point> step_times_;
    Clock::time_point last_column_at_{};
    std::int64_t changed_cells_ = 0;
    bool bar_seen_ = false;
    Clock::time_point bar_seen_at_{};
    std::size_t bytes_at_last_look_ = 0;
    std::vector<std::size_t> bar_batches_;
};

struct LastEnter {
    Clock::time_point at{};
    // Taken while the program waits for the Enter: the kernel's count of a
    // running thread lags by up to a scheduler tick, of a waiting one not.
    std::chrono::nanoseconds cpu{0};
    std::int64_t switches = 0, wakes = 0;
};

// One test of score 60, from the first entry field to the closing line.
// Returns when the last Enter was sent.
LastEnter enter_score_of_sixty(PtySession& session, Observer& watch) {
    constexpr std::string_view Prompts[e2e::FieldCount] = {
        "nome di LUI", "sommando", "mese di nascita", "nome di LEI", "sommando", "mese di nascita"};
    LastEnter last_enter;
    const e2e::Pauses pauses{.before_field = [&](int field) {
        watch.wait_for_field(Prompts[field]);
        last_enter.cpu = cpu_of(session.pid());
        last_enter.switches = switches_of(session.pid());
        last_enter.wakes = switches_of(session.pid(), true);
        last_enter.at = Clock::now();
        return true;
    }};
    e2e::type_whole_test(session, {{"Mario", "35", "12"}, {"Anna", "40", "12"}}, pauses);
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

// A terminal that has stopped reading: from the ending event to the end of
// the process, which the hand-back's deadline bounds.
void measure_ends_on_a_stalled_terminal() {
    struct WayOut {
        std::string_view name;
        void (*take)(PtySession&);
    };
    const WayOut ways_out[] = {
        {"f2", [](PtySession& session) { session.send(keys::F2); }},
        {"sigterm", [](PtySession& session) { session.send_signal(SIGTERM); }},
    };
    for (const WayOut& way_out : ways_out) {
        std::vector<double> times;
        for (int run = 0; run < 10; ++run) {
            PtySession session(launch(true));
            if (!session.wait_for_text(23, VersionLine, Patient))
                throw std::runtime_error("no title screen\n" + session.screen_text());
            session.fill_output();
            const auto taken = Clock::now();
            way_out.take(session);
            if (!session.ends_within(Patient))
                throw std::runtime_error("a stalled terminal kept the program alive");
            times.push_back(ms(Clock::now() - taken));
        }
        std::sort(times.begin(), times.end());
        const std::string name = "stalled_terminal_" + std::string(way_out.name) + "_to_end_";
        print(name + "median", (times[4] + times[5]) / 2, "ms", 1);
        print(name + "max", times.back(), "ms", 1);
    }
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

struct TestFigures {
    double f1_to_closing_ms = 0, last_enter_to_closing_ms = 0, test_cpu_ms = 0, process_cpu_ms = 0;
    std::size_t bytes = 0, bar_frame_median_bytes = 0;
    std::int64_t frames = 0, cells_changed = 0;
    std::optional<double> bar_wall_ms{}; // once the bar was seen
    // The result screen (bar included), from the last Enter to the closing line.
    double result_cpu_ms = 0;
    std::int64_t result_switches = 0, result_wakes = 0, bar_steps = 0;
    // Spacing of the steps that reached the screen, after the first cell.
    double step_gap_median_ms = 0, step_gap_min_ms = 0, step_gap_max_ms = 0;
};

void note_step_gaps(const std::vector<Clock::time_point>& times, TestFigures& figures) {
    figures.bar_steps = static_cast<std::int64_t>(times.size());
    std::vector<double> gaps;
    for (std::size_t i = 2; i < times.size(); ++i)
        gaps.push_back(ms(times[i] - times[i - 1]));
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    figures.step_gap_median_ms = gaps[gaps.size() / 2];
    figures.step_gap_min_ms = gaps.front();
    figures.step_gap_max_ms = gaps.back();
}

// One test of score 60 from the title screen, then quitting; the bytes of
// the test go to the dump directory, when one was given.
TestFigures run_test_of_sixty(bool fast, std::string_view term, long baud = 0) {
    PtySession session(launch(fast, term, baud));
    Observer watch(session, term);
    watch.wait_for_row(23, VersionLine);
    const std::size_t bytes_before = watch.bytes();
    const std::int64_t cells_before = watch.changed_cells();
    const auto cpu_before = cpu_of(session.pid());
    const auto f1_at = Clock::now();
    session.send(keys::F1);
    const auto last_enter = enter_score_of_sixty(session, watch);
    const auto cpu_after = cpu_of(session.pid());
    const auto switches_after = switches_of(session.pid());
    const auto wakes_after = switches_of(session.pid(), true);
    const auto closing_at = Clock::now();

    TestFigures figures{.f1_to_closing_ms = ms(closing_at - f1_at),
                        .last_enter_to_closing_ms = ms(closing_at - last_enter.at),
                        .test_cpu_ms = ms(cpu_after - cpu_before),
                        .bytes = watch.bytes() - bytes_before,
                        .bar_frame_median_bytes = watch.median_bar_batch(),
                        .frames = watch.frames_since(bytes_before),
                        .cells_changed = watch.changed_cells() - cells_before,
                        .result_cpu_ms = ms(cpu_after - last_enter.cpu),
                        .result_switches = switches_after - last_enter.switches,
                        .result_wakes = wakes_after - last_enter.wakes};
    if (watch.bar_seen()) {
        figures.bar_wall_ms = ms(closing_at - watch.bar_seen_at());
        note_step_gaps(watch.step_times(), figures);
    }
    if (!dump_directory.empty())
        std::ofstream(dump_directory + "/" + std::string(term) + (fast ? "_fast" : "_paced") +
                          "_test.bytes",
                      std::ios::binary)
            << watch.received().substr(bytes_before);
    quit_from_result_screen(session);
    figures.process_cpu_ms = ms(session.cpu_time());
    return figures;
}

void print_step_figures(const std::string& prefix, const TestFigures& f) {
    print(prefix + "bar_steps_seen", static_cast<double>(f.bar_steps), "", 0);
    print(prefix + "bar_step_gap_median", f.step_gap_median_ms, "ms");
    print(prefix + "bar_step_gap_min", f.step_gap_min_ms, "ms");
    print(prefix + "bar_step_gap_max", f.step_gap_max_ms, "ms");
}

void print_test_figures(const std::string& prefix, const TestFigures& f) {
    print(prefix + "f1_to_closing_line", f.f1_to_closing_ms, "ms");
    print(prefix + "last_enter_to_closing_line", f.last_enter_to_closing_ms, "ms");
    print(prefix + "result_screen_cpu", f.result_cpu_ms, "ms");
    print(prefix + "result_screen_cpu_fraction_of_wall",
          100.0 * f.result_cpu_ms / std::max(f.last_enter_to_closing_ms, 1e-9), "%");
    print(prefix + "result_screen_context_switches", static_cast<double>(f.result_switches), "", 0);
    print(prefix + "result_screen_wakes", static_cast<double>(f.result_wakes), "", 0);
    if (f.bar_wall_ms) {
        print(prefix + "bar_wall", *f.bar_wall_ms, "ms");
        print_step_figures(prefix, f);
    }
    print(prefix + "test_cpu_f1_to_closing_line", f.test_cpu_ms, "ms");
    print(prefix + "test_bytes_written", static_cast<double>(f.bytes), "bytes", 0);
    print(prefix + "test_frames", static_cast<double>(f.frames), "frames", 0);
    print(prefix + "test_cells_changed_on_screen", static_cast<double>(f.cells_changed), "cells",
          0);
    print(prefix + "test_bytes_per_changed_cell",
          static_cast<double>(f.bytes) / std::max<double>(static_cast<double>(f.cells_changed), 1),
          "bytes", 2);
    print(prefix + "process_cpu_total", f.process_cpu_ms, "ms", 1);
}

void measure_ten_tests() {
    PtySession session(launch(true));
    Observer watch(session, DefaultTerm);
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

// The program's title screen once its start-up has settled: what both
// programs must show before their bytes are counted as a complete title.
bench::ScreenSnapshot program_title_screen(std::string_view term) {
    PtySession session(launch(true, term));
    if (!session.wait_for_text(23, VersionLine, Patient))
        throw std::runtime_error("no title screen\n" + session.screen_text());
    session.pump_for(300ms); // any later frame of the start-up
    bench::ScreenSnapshot title(session.terminal());
    session.send(keys::F2);
    session.wait_for_exit(Patient);
    return title;
}

struct TitleBytes {
    std::size_t title = 0;       // from the start until the screen equals the title
    std::size_t after_title = 0; // any later output within 100 ms, before the key
    std::size_t blank_end = 0;   // from the key until the end of the output
};

// Starts `l`, counts the bytes until `title` is on the screen (whatever the
// output marks as frames), then sends F2 and counts the bytes until the end.
TitleBytes title_and_blank_end(const e2e::Launch& l, const bench::ScreenSnapshot& title,
                               bool glyphs_only = false) {
    PtySession session(l);
    if (!session.wait_until(
            [&](const VirtualTerminal& s) {
                return glyphs_only ? title.glyphs_shown_by(s) : title.shown_by(s);
            },
            10s))
        throw std::runtime_error(l.program + " never showed the title screen:\n" +
                                 title.differences(session.terminal()) + session.screen_text());
    TitleBytes bytes{.title = session.terminal().received().size()};
    session.pump_for(100ms); // output that follows a complete title is counted apart
    const std::size_t before_key = session.terminal().received().size();
    bytes.after_title = before_key - bytes.title;
    session.send(keys::F2);
    const e2e::ProcessEnd end = session.wait_for_exit(Patient);
    if (!end.exited || end.status != 0)
        throw std::runtime_error(l.program + " did not end cleanly after F2");
    bytes.blank_end = session.terminal().received().size() - before_key;
    return bytes;
}

// On the 256-colour entries the peer shows the program's colours exactly;
// with 8 colours or none it maps them its own way, and only glyphs compare.
bool peer_matches_colours(std::string_view term) {
    return term == "xterm-256color" || term == "tmux-256color";
}

e2e::Launch peer_launch(std::string_view term) {
    return terminal_of(*peer_binary, term);
}

struct TermBytes {
    TitleBytes program, peer;
    std::size_t peer_hand_back = 0; // endwin alone, from the title
    TestFigures fast, paced;
};

std::string cell(std::optional<std::size_t> value) {
    return value ? std::to_string(*value) : std::string("-");
}

void print_byte_row(std::string_view what, std::optional<std::size_t> program,
                    std::optional<std::size_t> peer) {
    std::cout << "  " << std::left << std::setw(40) << what << std::right << std::setw(8)
              << cell(program) << std::setw(14) << cell(peer) << '\n';
}

void print_byte_table(std::string_view term, const TermBytes& b) {
    const auto peer = [&](std::size_t value) {
        return peer_binary ? std::optional<std::size_t>(value) : std::nullopt;
    };
    std::cout << "TERM=" << std::left << std::setw(37) << term << std::right << std::setw(8)
              << "program" << std::setw(14) << "curses peer" << '\n';
    print_byte_row("title frame complete (bytes)", b.program.title, peer(b.peer.title));
    print_byte_row("after the title, before the key (bytes)", b.program.after_title,
                   peer(b.peer.after_title));
    print_byte_row("blank screen at the end (bytes)", b.program.blank_end, peer(b.peer.blank_end));
    // The program's end is its hand-back alone; the peer's without its blanking.
    print_byte_row("hand-back from the title (bytes)", b.program.blank_end, peer(b.peer_hand_back));
    print_byte_row("score-60 test, pacing off (bytes)", b.fast.bytes, std::nullopt);
    // Frames are counted by their synchronized-update marks; without them, "-".
    const auto frames = static_cast<std::size_t>(b.fast.frames);
    print_byte_row("score-60 test, pacing off (frames)",
                   frames > 0 ? std::optional(frames) : std::nullopt, std::nullopt);
    print_byte_row("paced bar frame, median (bytes)", b.paced.bar_frame_median_bytes, std::nullopt);
    print_byte_row("score-60 test, paced (bytes)", b.paced.bytes, std::nullopt);
}

// Both programs, every measured terminal type, in one run. The tests for
// the default terminal type were already run for the other figures.
void measure_bytes(const TestFigures* default_fast, const TestFigures* default_paced) {
    if (!peer_binary) std::cout << "curses peer not built: install libncurses-dev\n";
    for (const std::string_view term : MeasuredTerms) {
        const bench::ScreenSnapshot title = program_title_screen(term);
        const bool is_default = term == DefaultTerm;
        TermBytes b;
        b.program = title_and_blank_end(launch(true, term), title);
        if (peer_binary) {
            b.peer = title_and_blank_end(peer_launch(term), title, !peer_matches_colours(term));
            e2e::Launch keep = peer_launch(term);
            keep.arguments = {"--keep"};
            b.peer_hand_back =
                title_and_blank_end(keep, title, !peer_matches_colours(term)).blank_end;
        }
        b.fast = is_default && default_fast ? *default_fast : run_test_of_sixty(true, term);
        b.paced = is_default && default_paced ? *default_paced : run_test_of_sixty(false, term);
        print_byte_table(term, b);
    }
}

struct PeerBar {
    double key_to_closing_ms = 0, cpu_ms = 0;
    std::int64_t switches = 0, wakes = 0;
    TestFigures steps; // only the step figures are filled in
};

// The curses peer's bar (curses_peer --bar): the same 48 steps over 2.5 s,
// the yardstick for the paced bar. `baud` above 0: through a slow line (the
// CPU figures are then the relay's, and not printed).
PeerBar run_peer_bar(std::string_view term, long baud = 0) {
    e2e::Launch l = peer_launch(term);
    l.arguments = {"--bar"};
    if (baud > 0) {
        l.arguments = {std::to_string(baud), l.program, "--bar"};
        l.program = slow_link_binary.value();
    }
    PtySession session(l);
    Observer watch(session, term);
    watch.wait_for_row(23, VersionLine);
    const auto cpu_before = cpu_of(session.pid());
    const auto switches_before = switches_of(session.pid());
    const auto wakes_before = switches_of(session.pid(), true);
    const auto key_at = Clock::now();
    session.send(keys::F1);
    watch.wait_for_row(23, ClosingLine);
    const auto cpu_after = cpu_of(session.pid());
    const auto switches_after = switches_of(session.pid());
    const auto wakes_after = switches_of(session.pid(), true);
    PeerBar bar{.key_to_closing_ms = ms(Clock::now() - key_at),
                .cpu_ms = ms(cpu_after - cpu_before),
                .switches = switches_after - switches_before,
                .wakes = wakes_after - wakes_before,
                .steps = {}};
    note_step_gaps(watch.step_times(), bar.steps);
    session.send(keys::F1);
    session.wait_for_exit(Patient);
    return bar;
}

void measure_peer_bar() {
    if (!peer_binary) return;
    const PeerBar bar = run_peer_bar(DefaultTerm);
    print("peer_bar_key_to_closing_line", bar.key_to_closing_ms, "ms");
    print("peer_bar_cpu", bar.cpu_ms, "ms");
    print("peer_bar_context_switches", static_cast<double>(bar.switches), "", 0);
    print("peer_bar_wakes", static_cast<double>(bar.wakes), "", 0);
    print_step_figures("peer_", bar.steps);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The bar's CPU and wakes, unpaced and paced, beside the curses peer's bar:
// `rounds` of each in turn, so that the machine's load falls on all alike,
// and their medians. Wakes are every thread's voluntary context switches,
// its own sleeps; the other switches are the machine's load.
void measure_bar_rounds(int rounds) {
    std::vector<double> fast_test_cpu, fast_result_cpu, fast_switches, fast_wakes;
    std::vector<double> paced_test_cpu, paced_result_cpu, paced_switches, paced_wakes, paced_steps,
        paced_gap, paced_gap_min, paced_gap_max, paced_wall;
    std::vector<double> peer_cpu, peer_switches, peer_wakes, peer_steps, peer_gap;
    for (int round = 0; round < rounds; ++round) {
        const TestFigures fast = run_test_of_sixty(true, DefaultTerm);
        fast_test_cpu.push_back(fast.test_cpu_ms);
        fast_result_cpu.push_back(fast.result_cpu_ms);
        fast_switches.push_back(static_cast<double>(fast.result_switches));
        fast_wakes.push_back(static_cast<double>(fast.result_wakes));
        const TestFigures paced = run_test_of_sixty(false, DefaultTerm);
        paced_test_cpu.push_back(paced.test_cpu_ms);
        paced_result_cpu.push_back(paced.result_cpu_ms);
        paced_switches.push_back(static_cast<double>(paced.result_switches));
        paced_wakes.push_back(static_cast<double>(paced.result_wakes));
        paced_steps.push_back(static_cast<double>(paced.bar_steps));
        paced_gap.push_back(paced.step_gap_median_ms);
        paced_gap_min.push_back(paced.step_gap_min_ms);
        paced_gap_max.push_back(paced.step_gap_max_ms);
        paced_wall.push_back(paced.last_enter_to_closing_ms);
        if (!peer_binary) continue;
        const PeerBar peer = run_peer_bar(DefaultTerm);
        peer_cpu.push_back(peer.cpu_ms);
        peer_switches.push_back(static_cast<double>(peer.switches));
        peer_wakes.push_back(static_cast<double>(peer.wakes));
        peer_steps.push_back(static_cast<double>(peer.steps.bar_steps));
        peer_gap.push_back(peer.steps.step_gap_median_ms);
    }
    const auto row = [](std::string_view what, const std::vector<double>& fast,
                        const std::vector<double>& paced, const std::vector<double>& peer,
                        int decimals) {
        const auto value = [decimals](const std::vector<double>& values) {
            if (values.empty()) return std::string("-");
            std::ostringstream text;
            text << std::fixed << std::setprecision(decimals) << median(values);
            return text.str();
        };
        std::cout << "  " << std::left << std::setw(40) << what << std::right << std::setw(10)
                  << value(fast) << std::setw(10) << value(paced) << std::setw(14) << value(peer)
                  << '\n';
    };
    std::cout << "TERM=" << std::left << std::setw(37) << DefaultTerm << std::right << std::setw(10)
              << "unpaced" << std::setw(10) << "paced" << std::setw(14) << "curses peer" << '\n';
    row("F1 to closing line, CPU (ms)", fast_test_cpu, paced_test_cpu, {}, 1);
    row("last Enter (peer: key) to closing, CPU", fast_result_cpu, paced_result_cpu, peer_cpu, 1);
    row("last Enter (peer: key) to closing, wakes", fast_wakes, paced_wakes, peer_wakes, 0);
    row("  context switches, all", fast_switches, paced_switches, peer_switches, 0);
    row("last Enter to closing line, wall (ms)", {}, paced_wall, {}, 1);
    row("steps seen", {}, paced_steps, peer_steps, 0);
    row("spacing of the steps, median (ms)", {}, paced_gap, peer_gap, 1);
    row("spacing, shortest (ms, median of runs)", {}, paced_gap_min, {}, 1);
    row("spacing, longest (ms, median of runs)", {}, paced_gap_max, {}, 1);
    std::cout << "  (medians of " << rounds << " rounds)\n";
}

// The paced test through a slow line, against the same test on the pty
// itself: whether the bar's steps reach the screen evenly, and how late the
// closing line is. The CPU figures here would be the relay's: not printed.
void measure_slow_links() {
    constexpr std::string_view Terms[] = {"tmux-256color", "xterm-256color"};
    constexpr long Bauds[] = {9600, 115200};
    for (const std::string_view term : Terms) {
        const TestFigures direct = run_test_of_sixty(false, term);
        const double peer_direct_ms = peer_binary ? run_peer_bar(term).key_to_closing_ms : 0;
        for (const long baud : Bauds) {
            const std::string prefix =
                "slow_link_" + std::string(term) + "_" + std::to_string(baud) + "_";
            const TestFigures slow = run_test_of_sixty(false, term, baud);
            print_step_figures(prefix, slow);
            print(prefix + "closing_line_late",
                  slow.last_enter_to_closing_ms - direct.last_enter_to_closing_ms, "ms");
            if (!peer_binary) continue;
            const PeerBar peer = run_peer_bar(term, baud);
            print_step_figures(prefix + "peer_", peer.steps);
            print(prefix + "peer_closing_line_late", peer.key_to_closing_ms - peer_direct_ms, "ms");
        }
    }
}

// Start-up, exit and memory of the two programs, one run of each in turn so
// that the machine's load falls on both alike.
struct LightnessRuns {
    static constexpr int Count = 40;
    std::vector<double> title_ms, exit_ms, peak_rss_kb;
};

void run_for_lightness(const e2e::Launch& l, const bench::ScreenSnapshot& title,
                       LightnessRuns& runs) {
    const auto spawned = Clock::now();
    PtySession session(l);
    if (!session.wait_until([&](const VirtualTerminal& s) { return title.shown_by(s); }, Patient))
        throw std::runtime_error(l.program + " never showed the title screen");
    runs.title_ms.push_back(ms(Clock::now() - spawned));
    session.pump_for(100ms); // the start-up's last output, if any
    runs.peak_rss_kb.push_back(static_cast<double>(status_field_kb(session.pid(), "VmHWM:")));
    const auto pressed = Clock::now();
    session.send(keys::F2);
    const e2e::ProcessEnd end = session.wait_for_exit(Patient);
    if (!end.exited || end.status != 0)
        throw std::runtime_error(l.program + " did not end cleanly after F2");
    runs.exit_ms.push_back(ms(Clock::now() - pressed));
}

void print_lightness_row(std::string_view what, const std::vector<double>& program,
                         const std::vector<double>& peer, int decimals) {
    std::cout << "  " << std::left << std::setw(40) << what << std::right << std::fixed
              << std::setprecision(decimals) << std::setw(8) << median(program) << std::setw(14)
              << median(peer) << '\n';
}

void measure_lightness_beside_peer() {
    if (!peer_binary) return;
    const bench::ScreenSnapshot title = program_title_screen(DefaultTerm);
    LightnessRuns program, peer;
    for (int run = 0; run < LightnessRuns::Count; ++run) {
        run_for_lightness(launch(true), title, program);
        run_for_lightness(peer_launch(DefaultTerm), title, peer);
    }
    std::cout << "TERM=" << std::left << std::setw(37) << DefaultTerm << std::right << std::setw(8)
              << "program" << std::setw(14) << "curses peer" << '\n';
    print_lightness_row("start to complete title, median (ms)", program.title_ms, peer.title_ms, 2);
    print_lightness_row("F2 to the end, median (ms)", program.exit_ms, peer.exit_ms, 2);
    print_lightness_row("peak RSS on the title, median (kB)", program.peak_rss_kb, peer.peak_rss_kb,
                        0);
}

// Whether the curses program shows the program's title screen for every
// measured terminal type; the byte figures compare nothing otherwise.
bool peer_shows_title() {
    if (!peer_binary) {
        std::cerr << "program_measure: curses peer not built\n";
        return false;
    }
    for (const std::string_view term : MeasuredTerms)
        if (peer_matches_colours(term))
            title_and_blank_end(peer_launch(term), program_title_screen(term));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string_view mode;
    int first = 1;
    if (argc > 1 && std::string_view(argv[1]).starts_with("--")) mode = argv[first++];
    if (argc > first) binary = argv[first];
    if (argc > first + 1) dump_directory = argv[first + 1];
    try {
        if (mode == "--check-peer") return peer_shows_title() ? 0 : 1;
        if (mode == "--lightness") {
            measure_lightness_beside_peer();
            return 0;
        }
        if (mode == "--bytes") {
            measure_bytes(nullptr, nullptr);
            return 0;
        }
        if (mode == "--bar") {
            measure_bar_rounds(BarRounds);
            return 0;
        }
        if (mode == "--slow-link") {
            measure_slow_links();
            return 0;
        }
        if (!mode.empty()) throw std::runtime_error("unknown option " + std::string(mode));
        measure_start_up();
        const TestFigures fast = run_test_of_sixty(true, DefaultTerm);
        print_test_figures("fast_", fast);
        const TestFigures paced = run_test_of_sixty(false, DefaultTerm);
        print_test_figures("paced_", paced);
        measure_peer_bar();
        std::cout << "\n## The bar, unpaced and paced, beside the curses peer's\n";
        measure_bar_rounds(BarRounds);
        measure_idle_title();
        measure_ends_on_a_stalled_terminal();
        measure_ten_tests();
        measure_slow_links();
        std::cout << "\n## Bytes to the terminal (program vs curses peer)\n";
        measure_bytes(&fast, &paced);
        std::cout << "\n## Start-up, exit and memory (program vs curses peer, 40 runs each)\n";
        measure_lightness_beside_peer();
    } catch (const std::exception& error) {
        std::cerr << "program_measure: " << error.what() << '\n';
        return 1;
    }
}
