// The Windows program (cupidometron.exe) under Wine, in a pseudo-terminal
// read through libvterm, against the Linux program's own screens.
#include "common/eventually.h"
#include "support/pty_session.h"
#include "support/whole_test.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Wine starts slowly, the more so on a loaded machine.
constexpr std::chrono::milliseconds WineTimeout = 90s;

const WholeTest LuiAndLei = {{"LUI", "5", "3"}, {"LEI", "4", "7"}};

// The Windows program under Wine; `drawing` sets CUPIDOMETRON_CONSOLE.
Launch windows_launch(const std::string& drawing = "", int rows = 25, int columns = 80) {
    Launch launch{.program = WINE_RUN, .arguments = {WINDOWS_PROGRAM}};
    launch.environment = {"CUPIDOMETRON_FAST=Y"};
    if (!drawing.empty()) launch.environment.push_back("CUPIDOMETRON_CONSOLE=" + drawing);
    launch.rows = rows;
    launch.columns = columns;
    return launch;
}

// What a cell shows a person: its glyph, and colours by the PC's numbers.
// A full block is its colour as a background; a blank has no foreground; a
// terminal's own colours are the PC's light grey on black, as both consoles
// start.
struct Shown {
    char32_t glyph;
    int foreground;
    int background;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(const ScreenCell& cell) {
    constexpr int LightGrey = 7;
    constexpr int Black = 0;
    const int foreground = cell.foreground == -1 ? LightGrey : cell.foreground;
    const int background = cell.background == -1 ? Black : cell.background;
    if (cell.glyph == U'\u2588') return {U' ', -1, foreground};
    if (cell.glyph == U' ') return {U' ', -1, background};
    return {cell.glyph, foreground, background};
}

using Screen = std::vector<Shown>;

Screen screen_of(const VirtualTerminal& terminal) {
    Screen screen;
    for (int row = 1; row <= terminal.rows(); ++row)
        for (int column = 1; column <= terminal.columns(); ++column)
            screen.push_back(shown(terminal.cell(row, column)));
    return screen;
}

// The rows that differ, for a failure's message.
std::string differences(const Screen& expected, const VirtualTerminal& terminal) {
    const Screen found = screen_of(terminal);
    std::string rows;
    for (int row = 0; row < terminal.rows(); ++row)
        for (int column = 0; column < terminal.columns(); ++column) {
            const auto at = static_cast<std::size_t>(row * terminal.columns() + column);
            if (found[at] == expected[at]) continue;
            rows += "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) +
                    ": " + terminal.row_text(row + 1) + "\n";
            break;
        }
    return rows;
}

bool shows(PtySession& session, const Screen& expected) {
    return session.wait_until([&](const VirtualTerminal& t) { return screen_of(t) == expected; },
                              WineTimeout);
}

// The Linux program's title and result screens for a whole test.
struct LinuxScreens {
    Screen title;
    Screen result;
};

const LinuxScreens& linux_screens() {
    static const LinuxScreens screens = [] {
        LinuxScreens found;
        PtySession session(
            {.program = CUPIDOMETRON_BINARY, .environment = {"CUPIDOMETRON_FAST=Y"}});
        EXPECT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
        found.title = screen_of(session.terminal());
        session.send(keys::F1);
        type_whole_test(session, LuiAndLei);
        EXPECT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
        found.result = screen_of(session.terminal());
        session.send(keys::F1);
        EXPECT_TRUE(session.wait_for_exit().exited);
        return found;
    }();
    return screens;
}

void expect_exit_zero(PtySession& session) {
    const ProcessEnd end = session.wait_for_exit(WineTimeout);
    EXPECT_TRUE(end.exited && end.status == 0) << end;
}

// Both ways of drawing: cells as Wine's console takes them by default, and
// the cell API as a console without VT processing has it chosen.
class WholeTestUnderWine : public ::testing::TestWithParam<std::string> {};

TEST_P(WholeTestUnderWine, ShowsTheLinuxProgramsScreens) {
    const LinuxScreens& expected = linux_screens();
    PtySession session(windows_launch(GetParam()));
    ASSERT_TRUE(shows(session, expected.title))
        << differences(expected.title, session.terminal()) << session.screen_text();
    session.send(keys::F1);
    type_whole_test(session, LuiAndLei);
    ASSERT_TRUE(shows(session, expected.result))
        << differences(expected.result, session.terminal()) << session.screen_text();
    session.send(keys::F1); // quits from the first result screen
    expect_exit_zero(session);
}

INSTANTIATE_TEST_SUITE_P(Drawings, WholeTestUnderWine, ::testing::Values("", "cells"),
                         [](const auto& info) {
                             return info.param.empty() ? std::string("Default") : info.param;
                         });

class KeysUnderWine : public ::testing::Test {
  protected:
    PtySession session{windows_launch()};

    void SetUp() override {
        ASSERT_TRUE(session.wait_for_text(23, "versione 1.8", WineTimeout))
            << session.screen_text();
    }

    bool field_shows(const std::string& text) {
        std::string shown = "? ";
        shown += text;
        shown += ' ';
        return session.wait_for_text(9, shown, WineTimeout);
    }
};

TEST_F(KeysUnderWine, F2OnTheTitleScreenEndsTheProgram) {
    session.send(keys::F2);
    expect_exit_zero(session);
}

// Keys of the key records as the PC's, in a field: Ctrl+C is the heart of
// code 3, never an interrupt; Ctrl+A the smiling face of code 1; the
// editing keys edit; a character beyond ASCII is its code page 437 glyph.
TEST_F(KeysUnderWine, KeysInAFieldAreThePcs) {
    session.send(keys::ShiftF1); // starts a test, as F1 does
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI", WineTimeout)) << session.screen_text();
    const struct {
        std::string keys;
        std::string field;
    } cases[] = {
        {std::string(keys::CtrlC), "\u2665"},
        {"\x01", "\u2665\u263a"},
        {"\xc3\xa8", "\u2665\u263a\u00e8"},
        {std::string("xy").append(keys::Backspace), "\u2665\u263a\u00e8x"},
        {std::string(keys::Left), "\u2665\u263a\u00e8"},
        // Alone: Esc and a letter in one piece are Alt and the letter to Wine.
        {std::string(keys::Escape), ""},
        {"NOME", "NOME"},
    };
    for (const auto& c : cases) {
        session.send(c.keys);
        EXPECT_TRUE(field_shows(c.field)) << c.field << "\n" << session.screen_text();
    }
    session.send(keys::Enter);
    ASSERT_TRUE(session.wait_for_text(7, "sommando le lettere", WineTimeout))
        << session.screen_text();
    session.send(keys::F2); // quits in the first test once the entry is complete
    session.send(std::string("7").append(keys::Enter));
    expect_exit_zero(session);
}

// Left alone on the title the program waits: a console that reports every
// size set as a resize must not set off a repaint that sets it again.
TEST_F(KeysUnderWine, TheTitleLeftAloneDoesNotSpin) {
    session.pump_for(500ms); // the start's last frames
    const auto cpu_before = session.cpu_time();
    session.pump_for(2s);
    EXPECT_LT(session.cpu_time() - cpu_before, 300ms);
    session.send(keys::F2);
    expect_exit_zero(session);
}

// A window too small shows the notice; a larger one the screen centred on
// black. (Wine's console keeps the size the terminal had at its start.)
TEST(WindowUnderWine, SmallShowsTheNoticeAndLargeTheScreenCentred) {
    const struct {
        int rows, columns;
        int row;
        std::string text;
    } cases[] = {
        {20, 80, 1, "Finestra troppo piccola: servono almeno 80 x 23 caratteri"},
        {22, 80, 1, "Finestra troppo piccola"},
        // 5 rows and 20 columns more: the screen stands 2 rows down, 10 columns in.
        {30, 100, 25, std::string(10, ' ') + "versione 1.8 - Quirbaldo777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        PtySession session(windows_launch("", c.rows, c.columns));
        ASSERT_TRUE(session.wait_for_text(c.row, c.text, WineTimeout)) << session.screen_text();
        if (c.rows > 25) {
            EXPECT_EQ(session.terminal().row_text(1),
                      std::string(static_cast<std::size_t>(c.columns), ' '));
        }
        session.send(keys::F2);
        expect_exit_zero(session);
    }
}

// Windows paths of the programs, for Wine's cmd: its drive Z: is the root.
std::string windows_path(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    std::string windows = "Z:";
    windows += path;
    return windows;
}

// The probe's report: a line for each run, then the key it read.
std::vector<std::string> report_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

constexpr std::string_view Waiting = " waiting ";

std::string state_of(const std::string& line) {
    return line.substr(0, line.find(Waiting));
}

// Between two runs of a probe in the same console: the program ends by F2,
// with keys typed ahead for it that it never reads. The console's modes,
// code pages and cursor are then those from before, nothing typed for the
// program waits, and a key typed after the end reaches what runs next.
class HandBackUnderWine : public ::testing::TestWithParam<std::string> {};

TEST_P(HandBackUnderWine, TheConsoleIsAsBeforeAndLaterKeysArrive) {
    const std::string report = ::testing::TempDir() + "console_probe_" + GetParam() + ".txt";
    std::remove(report.c_str());
    const std::string probe = windows_path(WINDOWS_PROBE) + " " + windows_path(report);
    Launch launch = windows_launch(GetParam());
    launch.arguments = {"cmd", "/c",
                        probe + " & " + windows_path(WINDOWS_PROGRAM) + " & " + probe + " key"};
    PtySession session(launch);
    ASSERT_TRUE(session.wait_for_text("Quirbaldo777", WineTimeout)) << session.screen_text();
    session.send(std::string(keys::F2) + "typed ahead");
    ASSERT_TRUE(
        test_support::eventually([&] { return report_lines(report).size() == 2; }, WineTimeout));
    session.send("k");
    const ProcessEnd end = session.wait_for_exit(WineTimeout);
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    const auto lines = report_lines(report);
    ASSERT_EQ(lines.size(), 3u) << session.screen_text();
    EXPECT_EQ(state_of(lines[1]), state_of(lines[0]));
    EXPECT_EQ(lines[1].substr(lines[1].find(Waiting)), " waiting 0");
    EXPECT_EQ(lines[2], "key k");
}

INSTANTIATE_TEST_SUITE_P(Drawings, HandBackUnderWine, ::testing::Values("cells", "sequences"));

} // namespace
} // namespace e2e
