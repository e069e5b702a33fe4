// The program's life as a process, proved on a small stand-in program built on
// the console library: take-over, every way out, and the hand-back.

#include "common/eventually.h"
#include "support/piped_run.h"
#include "support/pty_session.h"
#include "support/sanitized.h"
#include "support/whole_test.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

const std::string Probe = std::string(E2E_HELPER_DIR) + "/runtime_probe";

// The last time the program set a private mode, was it set or reset?
bool last_mode_setting_is(const VirtualTerminal& screen, std::string_view mode, char final) {
    const std::string& bytes = screen.received();
    const auto set = bytes.rfind(std::string("\x1b[?") + std::string(mode) + "h");
    const auto reset = bytes.rfind(std::string("\x1b[?") + std::string(mode) + "l");
    const auto last = final == 'h' ? set : reset;
    const auto other = final == 'h' ? reset : set;
    return last != std::string::npos && (other == std::string::npos || other < last);
}

// Whether the process is stopped (job control), from its state in /proc.
bool is_stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
           line[end_of_name + 2] == 'T';
}

bool wait_until_stopped(pid_t pid) {
    return test_support::eventually([pid] { return is_stopped(pid); }, DefaultTimeout);
}

// The terminal is as the program found it: main screen, cursor shown,
// autowrap on, the same termios modes.
void expect_handed_back(const PtySession& session) {
    const VirtualTerminal& screen = session.terminal();
    EXPECT_FALSE(screen.alternate_screen()) << session.screen_text();
    EXPECT_TRUE(screen.cursor_visible()) << session.screen_text();
    EXPECT_TRUE(last_mode_setting_is(screen, "7", 'h')) << "autowrap left off";
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

bool wait_for_modes(const PtySession& session, const std::function<bool(const termios&)>& test) {
    return test_support::eventually([&] { return test(session.slave_modes()); }, DefaultTimeout);
}

bool raw(const termios& modes) {
    return (modes.c_lflag & ICANON) == 0;
}

class Lifecycle : public ::testing::Test {
  protected:
    // Under job control, as from an interactive shell, so that a stop stops.
    PtySession session{{.program = Probe, .job_control = true}};

    void SetUp() override {
        ASSERT_TRUE(session.wait_for_text(1, "probe ready")) << session.screen_text();
        ASSERT_TRUE(session.terminal().alternate_screen());
        ASSERT_FALSE(session.terminal().cursor_visible());
    }
};

TEST_F(Lifecycle, OrderlyEndHandsTheTerminalBackAndExitsZero) {
    session.send("q");
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    expect_handed_back(session);
}

TEST_F(Lifecycle, RunTimeErrorReportStaysReadableOnTheMainScreen) {
    session.send("e");
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 1) << end;
    expect_handed_back(session);
    const VirtualTerminal& screen = session.terminal();
    EXPECT_EQ(screen.row_text(1).substr(0, 23), "Error 6 at pgm-ctr: 310") << session.screen_text();
    // The shell prompt comes on the next line, not after the report.
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(Lifecycle, SignalsFromOutsideHandTheTerminalBackAndEndAsTheSignalWould) {
    // A session of its own for each signal; the fixture's session stays idle.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        PtySession run({.program = Probe});
        ASSERT_TRUE(run.wait_for_text(1, "probe ready")) << run.screen_text();
        run.send_signal(signal);
        const ProcessEnd end = run.wait_for_exit();
        EXPECT_TRUE(end.ended && !end.exited && end.signal == signal) << end;
        expect_handed_back(run);
    }
}

TEST_F(Lifecycle, EndingSignalWorksWhileTheTerminalHasStoppedReading) {
    session.send("f");
    // The program floods the terminal, which stops reading.
    ASSERT_TRUE(
        test_support::eventually([&] { return session.unread_output() >= 4000; }, DefaultTimeout))
        << "the flood did not fill the terminal";
    session.send_signal(SIGTERM);
    EXPECT_TRUE(
        test_support::eventually([&] { return session.has_ended_unreaped(); }, DefaultTimeout))
        << "a stalled terminal kept the program alive";
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.ended && !end.exited && end.signal == SIGTERM) << end;
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

TEST_F(Lifecycle, TerminalThatFallsBehindGetsTheLatestScreenInTheEnd) {
    // The flood, then an echo after it, while the terminal reads nothing.
    session.send("fz");
    ASSERT_TRUE(
        test_support::eventually([&] { return session.unread_output() >= 4000; }, DefaultTimeout))
        << "the flood did not fill the terminal";
    // The last of the 5000 frames, whose 1999 letters scrolled the grid by one
    // row, with the echo after it.
    std::string top_row;
    for (int cell = 80; cell < 160; ++cell)
        top_row += static_cast<char>('A' + (cell * 7 + 4999) % 26);
    // Under a sanitizer the flood alone takes seconds.
    ASSERT_TRUE(session.wait_until(
        [&](const VirtualTerminal& s) {
            return s.row_text(1) == top_row && s.row_text(24).ends_with("Fz");
        },
        60s))
        << session.screen_text();
}

// A terminal that takes no more output: the ways out that used to wait on it.
TEST_F(Lifecycle, ContinuedOntoAStalledTerminalStillEndsOnASignal) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to see the program stop";
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(wait_until_stopped(session.pid()));
    ASSERT_GT(session.fill_output(), 0u);
    session.send_signal(SIGCONT);
    ASSERT_TRUE(wait_for_modes(session, raw)) << "the terminal was not taken again";
    session.send_signal(SIGTERM);
    EXPECT_TRUE(session.ends_within(EndLimit)) << "a stalled terminal kept the program alive";
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.ended && !end.exited && end.signal == SIGTERM) << end;
}

TEST_F(Lifecycle, RunTimeErrorAndCrashOnAStalledTerminalStillEnd) {
    struct WayOut {
        const char* key;
        ProcessEnd expected;
    };
    const WayOut ways_out[] = {
        {"e", {.ended = true, .exited = true, .status = 1}},
        {"c", {.ended = true, .exited = false, .signal = SIGABRT}},
    };
    // A session of its own for each way out; the fixture's session stays idle.
    for (const WayOut& way_out : ways_out) {
        SCOPED_TRACE(way_out.key);
#ifdef E2E_PROGRAMS_EMULATED
        // qemu itself reports a fatal signal on standard error, the stalled
        // terminal, and waits there after the program has ended.
        if (!way_out.expected.exited) continue;
#endif
        PtySession run({.program = Probe});
        ASSERT_TRUE(run.wait_for_text(1, "probe ready")) << run.screen_text();
        ASSERT_GT(run.fill_output(), 0u);
        run.send(way_out.key);
        EXPECT_TRUE(run.ends_within(EndLimit)) << "a stalled terminal kept the program alive";
        EXPECT_EQ(mode_differences(run.initial_modes(), run.slave_modes()), "");
        const ProcessEnd end = run.wait_for_exit();
        EXPECT_EQ(end.exited, way_out.expected.exited) << end;
        if (end.exited)
            EXPECT_EQ(end.status, way_out.expected.status) << end;
        else
            EXPECT_EQ(end.signal, way_out.expected.signal) << end;
    }
}

TEST_F(Lifecycle, RunTimeErrorReportReachesATerminalThatReadsAgain) {
    ASSERT_GT(session.fill_output(), 0u);
    session.send("e");
    // The modes come back before any output; a terminal that reads again
    // soon after still gets the hand-back and the report.
    ASSERT_TRUE(wait_for_modes(session, [&](const termios& modes) {
        return mode_differences(session.initial_modes(), modes).empty();
    }));
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 1) << end;
    expect_handed_back(session);
    EXPECT_EQ(session.terminal().row_text(1).substr(0, 23), "Error 6 at pgm-ctr: 310")
        << session.screen_text();
}

TEST_F(Lifecycle, CrashStillHandsTheTerminalBack) {
    session.send("c");
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.ended && !end.exited && end.signal == SIGABRT) << end;
    expect_handed_back(session);
}

TEST_F(Lifecycle, ClosedTerminalEndsTheProgram) {
    session.hang_up();
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.ended) << end;
}

TEST_F(Lifecycle, StopHandsBackAndContinueTakesOverAndRedraws) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to see the program stop";
    session.send("x");
    ASSERT_TRUE(session.wait_for_text(2, "x")) << session.screen_text();
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) { return !s.alternate_screen(); }))
        << session.screen_text();
    EXPECT_TRUE(session.terminal().cursor_visible());
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");

    // A continue sent before the stop takes effect would be lost, as it would
    // be for any program; a shell only continues a job it has seen stop.
    ASSERT_TRUE(wait_until_stopped(session.pid()));
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return s.alternate_screen() && s.row_text(1).starts_with("probe ready") &&
               s.row_text(2).starts_with("x");
    })) << session.screen_text();
    EXPECT_FALSE(session.terminal().cursor_visible());
    session.send("q");
    EXPECT_EQ(session.wait_for_exit().status, 0);
}

TEST_F(Lifecycle, ContinueDuringTheHandBackOnAStalledTerminalIsNotLost) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to see the program stop";
    ASSERT_GT(session.fill_output(), 0u);
    session.send_signal(SIGTSTP);
    // The hand-back waits on the stalled terminal for longer than this.
    std::this_thread::sleep_for(50ms);
    session.send_signal(SIGCONT);
    EXPECT_TRUE(test_support::eventually(
        [&] { return raw(session.slave_modes()) && !is_stopped(session.pid()); }, EndLimit))
        << "the continue was lost: still stopped";
}

TEST_F(Lifecycle, EndingSignalDuringTheHandBackOnAStalledTerminalEndsAtOnce) {
    ASSERT_GT(session.fill_output(), 0u);
    session.send_signal(SIGTSTP);
    // The hand-back waits on the stalled terminal for longer than this.
    std::this_thread::sleep_for(50ms);
    session.send_signal(SIGTERM);
    EXPECT_TRUE(session.ends_within(EndLimit)) << "stopped with the signal pending";
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

TEST_F(Lifecycle, EndingSignalWhileStoppedEndsOnContinueWithoutTakingTheTerminal) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to see the program stop";
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(wait_until_stopped(session.pid()));
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) { return !s.alternate_screen(); }));
    const std::size_t handed_back_at = session.terminal().received().size();
    // The kernel holds it for a stopped process, as for any other.
    session.send_signal(SIGTERM);
    session.send_signal(SIGCONT);
    EXPECT_TRUE(session.ends_within(EndLimit));
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.ended && !end.exited && end.signal == SIGTERM) << end;
    EXPECT_EQ(session.terminal().received().find("\x1b[?1049h", handed_back_at), std::string::npos)
        << "the terminal was taken again on the way out";
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

TEST_F(Lifecycle, CrashFollowedByContinueLeavesTheModesAsFound) {
    // A session of its own for each run; the fixture's session stays idle.
    // The first 20 on a terminal that reads, the rest on one that stopped.
    for (int run_number = 0; run_number < 30; ++run_number) {
        SCOPED_TRACE(run_number);
        const bool stalled = run_number >= 20;
#ifdef E2E_PROGRAMS_EMULATED
        // qemu's own report of the signal waits on the stalled terminal.
        if (stalled) break;
#endif
        PtySession run({.program = Probe});
        ASSERT_TRUE(run.wait_for_text(1, "probe ready")) << run.screen_text();
        if (stalled) {
            ASSERT_GT(run.fill_output(), 0u);
        }
        run.send_signal(SIGSEGV);
        run.send_signal(SIGCONT);
        const ProcessEnd end = run.wait_for_exit();
        EXPECT_TRUE(end.ended && !end.exited && end.signal == SIGSEGV) << end;
        ASSERT_EQ(mode_differences(run.initial_modes(), run.slave_modes()), "");
    }
}

TEST(LifecycleOrphaned, StopIsIgnoredWhereNothingCouldResume) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to see that the program did not stop";
    // A session leader with no shell: its process group is orphaned.
    PtySession run({.program = Probe});
    ASSERT_TRUE(run.wait_for_text(1, "probe ready")) << run.screen_text();
    run.send_signal(SIGTSTP);
    run.send("x");
    ASSERT_TRUE(run.wait_for_text(2, "x")) << run.screen_text();
    // Long enough for a hand-back and a stop to happen, were they to.
    run.pump_for(300ms);
    EXPECT_FALSE(is_stopped(run.pid()));
    EXPECT_TRUE(run.terminal().alternate_screen()) << run.screen_text();
    EXPECT_TRUE(raw(run.slave_modes()));
    run.send("q");
    EXPECT_EQ(run.wait_for_exit().status, 0);
}

// The end column of the bar on row 13 (its blocks run from column 12), or
// 0 while none shows.
int bar_end_column(const VirtualTerminal& screen) {
    constexpr int BarColour = 5; // magenta
    int end = 0;
    for (int column = 12; column <= 80 && shows_full_block(screen.cell(13, column), BarColour);
         ++column)
        end = column;
    return end;
}

bool shows_closing_line(const VirtualTerminal& screen) {
    return screen.row_text(23).find("Premi F1") != std::string::npos;
}

// Stopped 0.7 s into the paced bar of a score of 60 and continued 2 s later,
// as with Ctrl+Z and fg, or by a stop the program is not told of (SIGSTOP,
// as a debugger or a suspended machine stops it): the bar goes on from the
// column it stood at, one step after another at its own pace, rather than
// jumping to its end or racing to make up the time.
class LifecycleBar : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Stops, LifecycleBar, testing::Values(SIGTSTP, SIGSTOP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGSTOP ? "Untold" : "JobControl");
                         });

TEST_P(LifecycleBar, StopDuringThePacedBarGoesOnFromWhereItStood) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to see the program stop";
    constexpr int StoodAt = 25; // about 0.7 s into the 2.5 s bar
    constexpr int LastColumn = 60;
    constexpr auto StepTime = 2500ms / 49; // 49 columns in 2.5 s
    PtySession session({.program = CUPIDOMETRON_BINARY,
                        .unset_environment = {"CUPIDOMETRON_FAST"},
                        .job_control = true});
    ASSERT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
    session.send(keys::F1);
    ASSERT_TRUE(type_whole_test(session, {{"A", "35", "12"}, {"B", "40", "12"}}))
        << session.screen_text();
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return bar_end_column(s) >= StoodAt;
    })) << session.screen_text();
    const int shown_at_stop = bar_end_column(session.terminal());
    session.send_signal(GetParam());
    ASSERT_TRUE(wait_until_stopped(session.pid()));
    session.pump_for(2s); // the time the user leaves it stopped
    session.send_signal(SIGCONT);

    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return s.alternate_screen() && bar_end_column(s) > 0;
    })) << session.screen_text();
    const auto resumed = std::chrono::steady_clock::now();
    const int resumed_at = bar_end_column(session.terminal());
    EXPECT_FALSE(shows_closing_line(session.terminal())) << session.screen_text();
    // The passes may draw one column ahead of the clock, and a step or two
    // may come while the stop is handled on a loaded machine; the end of
    // the bar is far beyond.
    EXPECT_LE(resumed_at, shown_at_stop + 4) << session.screen_text();

    // The rest of the bar comes step by step, at the bar's own pace: a bar
    // that ran to its end at once would show one or two of them at most,
    // and one that caught up would be over long before its time. A loaded
    // machine can only make it later.
    std::set<int> steps_seen;
    ASSERT_TRUE(session.wait_until([&](const VirtualTerminal& s) {
        steps_seen.insert(bar_end_column(s));
        return shows_closing_line(s);
    })) << session.screen_text();
    const auto rest_of_bar = std::chrono::steady_clock::now() - resumed;
    EXPECT_GE(static_cast<int>(steps_seen.size()), (LastColumn - resumed_at) / 2)
        << steps_seen.size() << " steps seen from column " << resumed_at;
    EXPECT_GE(rest_of_bar, (LastColumn - resumed_at) * StepTime * 3 / 4)
        << std::chrono::duration<double, std::milli>(rest_of_bar).count() << " ms from column "
        << resumed_at;
    session.send(keys::F1);
    EXPECT_EQ(session.wait_for_exit().status, 0);
}

TEST_F(Lifecycle, HeldFramesShowOnlyOnceTheProgramWaits) {
    session.send("h");
    ASSERT_TRUE(session.wait_for_text(2, "held")) << session.screen_text();
    EXPECT_TRUE(session.terminal().row_text(2).starts_with("held armed")) << session.screen_text();
}

TEST_F(Lifecycle, SmallWindowShowsNoticeAndGrowingBackRedrawsTheGrid) {
    session.resize(20, 60);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return !s.row_text(1).starts_with("probe ready");
    })) << session.screen_text();
    session.send("z"); // the program goes on regardless of the window
    session.resize(25, 80);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return s.row_text(1).starts_with("probe ready") && s.row_text(2).starts_with("z");
    })) << session.screen_text();
    EXPECT_EQ(session.terminal().cell(1, 1).background, 1);
}

TEST(LifecycleStart, NoThreadForSignalsSaysSoAndLeavesTheTerminalAsFound) {
#ifdef E2E_PROGRAMS_EMULATED
    GTEST_SKIP() << "the emulator starts a thread of its own, and aborts when it cannot";
#endif
    // A stack limit far beyond any memory: no thread can get its stack.
    constexpr rlim_t HugeStackKilobytes = 100'000'000;
    rlimit stack{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < HugeStackKilobytes * 1024)
        GTEST_SKIP() << "the stack limit cannot be raised here";
    PtySession run(
        {.program = "/bin/sh",
         .arguments = {"-c", "ulimit -s " + std::to_string(HugeStackKilobytes) + " && exec \"$0\"",
                       Probe}});
    const ProcessEnd end = run.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 1) << end;
    const VirtualTerminal& screen = run.terminal();
    EXPECT_EQ(screen.received(), "cupidometron: cannot start watching for signals\r\n");
    EXPECT_EQ(mode_differences(run.initial_modes(), run.slave_modes()), "");
}

// The address space limited, as a user may: an allocation that fails.
PtySession with_address_space_of(std::size_t kilobytes, const std::string& program) {
    return PtySession(
        {.program = "/bin/sh",
         .arguments = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\"",
                       program}});
}

TEST(LifecycleOutOfMemory, EndsCleanlyWithTheTerminalGivenBackAndOneLine) {
    if (Sanitized) GTEST_SKIP() << "a sanitizer reports a failed allocation itself";
    PtySession run = with_address_space_of(1024 * 1024, Probe);
    ASSERT_TRUE(run.wait_for_text(1, "probe ready")) << run.screen_text();
    run.send("m");
    const ProcessEnd end = run.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 1) << end;
    expect_handed_back(run);
    EXPECT_EQ(run.terminal().row_text(1).substr(0, 27), "cupidometron: out of memory")
        << run.screen_text();
    EXPECT_EQ(run.terminal().cursor_row(), 2);
}

TEST(LifecycleWithoutTerminal, SaysSoOnStandardErrorAndExitsOne) {
    const PipedRun run = run_with_pipes(Probe);
    EXPECT_TRUE(run.exited && run.status == 1) << run.status;
    EXPECT_NE(run.errors.find("terminal"), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

} // namespace
} // namespace e2e
