// The harness itself, proved on the shell before any test trusts it with the program.

#include "support/pty_session.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace e2e {
namespace {

// The other Launch fields keep their defaults; a test that needs more changes the returned value
// before it constructs the session.
Launch shell(std::string script) {
    return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}};
}

// Every descriptor number this process may use, asked one by one.
std::size_t open_descriptors() {
    std::size_t open = 0;
    // F_GETFD fails on a number that is not open and opens nothing itself, so the counting does
    // not disturb the count.
    for (long fd = 0; fd < sysconf(_SC_OPEN_MAX); ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    return open;
}

// ECHILD means the child has already been waited for. A running child gives 0 and a zombie gives
// its pid, both false here, but the zombie is reaped by this very call, so a second call would
// return true.
bool reaped(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(PtySession, ReadsCellsCursorAndScreenAndDrainsOutputAtExit) {
    PtySession session(shell(R"sh(printf '\033[?1049h\033[2;3Hhi'; read x
printf '\033[?1049l'
i=0; while [ $i -lt 200 ]; do echo "line $i"; i=$((i+1)); done
printf "typed:%s" "$x"; exit 3)sh"));

    // The script moves to row 2, column 3 and prints two letters, so the cursor at column 5 means
    // both have arrived.
    ASSERT_TRUE(session.wait_for_cursor(2, 5)) << session.screen_text();
    const VirtualTerminal& screen = session.terminal();
    EXPECT_EQ(screen.cell(2, 3).glyph, U'h');
    EXPECT_EQ(screen.cell(2, 4).glyph, U'i');
    EXPECT_TRUE(screen.alternate_screen());

    session.send("x");
    // The shell's read is still waiting for a line end, so this x comes from the terminal's echo.
    // It has to be seen before Enter, after which the script leaves the alternate screen.
    ASSERT_TRUE(session.wait_for_text(2, "hix")) << "cooked mode echoes\n" << session.screen_text();
    session.send(keys::Enter);

    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 3) << end;
    // Everything written before the exit has reached the screen.
    EXPECT_FALSE(screen.alternate_screen());
    // The 200 lines scroll the main screen: the last, number 199, ends with a newline and so
    // stands one row above the text on the bottom row, 25. "typed:x" is seven characters, which
    // leaves the cursor at column 8.
    EXPECT_EQ(screen.row_text(24).substr(0, 8), "line 199") << session.screen_text();
    EXPECT_EQ(screen.row_text(25).substr(0, 8), "typed:x ") << session.screen_text();
    EXPECT_EQ(screen.cursor_column(), 8);
}

TEST(PtySession, StartsProgramWithEnvironmentSizeAndControllingTerminal) {
    // The trap is set before the first output, so a resize sent after that output cannot come too
    // early. The until loop reads again if the signal makes read fail. ${HOME-gone} gives "gone"
    // only when HOME is unset, not when it is empty.
    Launch launch = shell(R"sh(trap 'echo "resized to $(stty size)"' WINCH
printf '%s|%s|%s|%s\n' "$TERM" "$E2E_PROBE" "${HOME-gone}" "$(stty size)"
until read x; do :; done)sh");
    launch.environment = {"E2E_PROBE=yes"};
    launch.unset_environment = {"HOME"};
    launch.rows = 30;
    launch.columns = 100;
    PtySession session(launch);

    // stty prints rows before columns, hence 30 100.
    ASSERT_TRUE(session.wait_for_text(1, "xterm-256color|yes|gone|30 100"))
        << session.screen_text();
    EXPECT_EQ(session.terminal().rows(), 30);

    // SIGWINCH reaches only the foreground group of the terminal's session.
    session.resize(20, 60);
    ASSERT_TRUE(session.wait_for_text("resized to 20 60")) << session.screen_text();
    EXPECT_EQ(session.terminal().columns(), 60);
}

TEST(PtySession, ReportsHowTheProgramEnded) {
    struct Case {
        const char* name;
        std::function<void(PtySession&)> act;
        ProcessEnd expected;
    };
    // The expected values are ended, exited, status and signal, in that order. A shell ended by a
    // signal has no exit status, shown as -1; after Enter, read returns and the script exits with
    // 7.
    const Case cases[] = {
        {"Enter", [](PtySession& s) { s.send(keys::Enter); }, {true, true, 7, 0}},
        {"SIGTERM", [](PtySession& s) { s.send_signal(SIGTERM); }, {true, false, -1, SIGTERM}},
        {"Ctrl+C", [](PtySession& s) { s.send(keys::CtrlC); }, {true, false, -1, SIGINT}},
        {"hang-up", [](PtySession& s) { s.hang_up(); }, {true, false, -1, SIGHUP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session(shell("printf ready; read x; exit 7"));
        // Acting only after this text ensures that the shell is already running the script.
        ASSERT_TRUE(session.wait_for_text("ready")) << session.screen_text();
        c.act(session);
        const ProcessEnd end = session.wait_for_exit();
        // Both ends are compared in printed form, so a failure shows them in full.
        std::ostringstream got, expected;
        got << end;
        expected << c.expected;
        EXPECT_EQ(got.str(), expected.str());
    }
}

TEST(PtySession, ReadsTheSlaveModesBackDuringAndAfterTheRun) {
    PtySession session(shell(R"sh(saved=$(stty -g); stty -echo -icanon min 1
printf changed; read x
stty "$saved"; printf restored; read x)sh"));
    const termios& initial = session.initial_modes();
    EXPECT_TRUE(initial.c_lflag & ICANON);
    EXPECT_TRUE(initial.c_lflag & ECHO);
    EXPECT_TRUE(initial.c_lflag & ISIG);

    // The script prints this after stty has returned, so the new modes are in force once the text
    // is seen.
    ASSERT_TRUE(session.wait_for_text("changed")) << session.screen_text();
    const std::string changed = mode_differences(initial, session.slave_modes());
    EXPECT_NE(changed.find("-ICANON"), std::string::npos) << changed;
    EXPECT_NE(changed.find("-ECHO"), std::string::npos) << changed;

    session.send("a\r");
    ASSERT_TRUE(session.wait_for_text("restored")) << session.screen_text();
    session.send("b\r");
    ASSERT_TRUE(session.wait_for_exit().exited);
    // The modes are still readable after the child has exited.
    EXPECT_EQ(mode_differences(initial, session.slave_modes()), "");
}

TEST(PtySession, MeasuresTheChildsCpuTime) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to read a running child's CPU time";
    // The shell's own account of its time, against what the harness reads.
    PtySession session(shell(R"sh(i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done
times; echo measured; read x)sh"));
    // times prints two rows, the shell's own time and then its children's, so the marker lands on
    // row 3 and row 1 holds the figures wanted.
    ASSERT_TRUE(session.wait_for_text(3, "measured")) << session.screen_text();
    // Minutes stand before the m and seconds after it; stod stops at the trailing s. "1m2.5s"
    // gives 1 * 60 + 2.5 = 62.5.
    const auto seconds_of = [](const std::string& text) { // "0m0.380000s"
        const std::size_t m = text.find('m');
        return std::stod(text.substr(0, m)) * 60 + std::stod(text.substr(m + 1));
    };
    std::istringstream line(session.terminal().row_text(1));
    std::string user, system;
    line >> user >> system;
    const auto reported = std::chrono::duration<double>(seconds_of(user) + seconds_of(system));
    // With a tiny reported time, a measurement of zero would pass the lower bound below.
    ASSERT_GT(reported, 50ms) << "the loop must take measurable time";

    const auto measured = session.cpu_time();
    // The harness reads the time after the shell has printed its own, so more slack is allowed
    // above than below.
    EXPECT_GE(measured, reported - 20ms);
    EXPECT_LE(measured, reported + 100ms);
    session.send(keys::Enter);
    ASSERT_TRUE(session.wait_for_exit().exited);
    EXPECT_GE(session.cpu_time(), measured);
}

TEST(PtySession, LeavesNoChildAndNoDescriptorBehind) {
    const std::size_t descriptors = open_descriptors();
    pid_t pid = 0;
    {
        // Ignores the polite signals: the harness must not depend on them.
        PtySession session(shell("trap '' TERM HUP INT; printf ready; while :; do read x; done"));
        // Copied out because the session is gone when the pid is checked; leaving the block is
        // what ends the child.
        pid = session.pid();
        ASSERT_TRUE(session.wait_for_text("ready")) << session.screen_text();
    }
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(open_descriptors(), descriptors);

    try {
        PtySession session({.program = "/nonexistent/program"});
        ADD_FAILURE() << "started a program that does not exist";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT) << error.what();
    }
    // A constructor that throws gets no destructor call, so a failed start has to close what it
    // opened by itself.
    EXPECT_EQ(open_descriptors(), descriptors);
}

} // namespace
} // namespace e2e
