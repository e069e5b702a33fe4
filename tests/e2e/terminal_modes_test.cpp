// Whatever the tty's own settings before the start: its output processing,
// and what is typed or pasted for the program, which never reaches the shell.

#include "support/pty_session.h"
#include "support/whole_test.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>

namespace e2e {
namespace {

constexpr std::string_view TitleVersion = "versione 1.8 - Quirbaldo777";
constexpr std::string_view PasteStart = "\x1b[200~";
constexpr std::string_view PasteEnd = "\x1b[201~";
constexpr int BracketedPasteMode = 2004;

// Every cell's glyph and rendition (a blank shows only its background), the
// cursor and whether it shows.
std::string snapshot(const VirtualTerminal& screen) {
    std::string out;
    for (int row = 1; row <= screen.rows(); ++row) {
        out += screen.row_text(row) + "\n";
        for (int column = 1; column <= screen.columns(); ++column) {
            const ScreenCell cell = screen.cell(row, column);
            if (cell.glyph != U' ') {
                out += std::to_string(cell.foreground);
                if (cell.blink) out += 'b';
                if (cell.bold) out += 'B';
            }
            out += '/';
            out += std::to_string(cell.background);
            out += cell.reverse ? "R " : " ";
        }
        out += "\n";
    }
    out += "cursor " + std::to_string(screen.cursor_row()) + "," +
           std::to_string(screen.cursor_column()) + (screen.cursor_visible() ? " shown" : "");
    return out;
}

// One step of a run, and the screen that ends it.
struct Step {
    const char* name;
    std::string keys;
    ScreenCondition done;
};

// A test of score 36: his name typed, then the rest on the way to the result.
const WholeTest Romeo{{"Romeo", "20", "3"}, {"Giulietta", "18", "7"}};

std::vector<Step> steps() {
    return {
        {"title", "",
         [](const VirtualTerminal& s) { return s.row_text(23).starts_with(TitleVersion); }},
        {"his name typed", std::string(keys::F1).append(Romeo.him.name),
         [](const VirtualTerminal& s) { return s.cursor_row() == 9 && s.cursor_column() == 8; }},
        {"result", std::string(keys::Enter).append(keys_of(Romeo, 1)),
         [](const VirtualTerminal& s) {
             return s.row_text(23).find("Premi F1") != std::string::npos;
         }},
    };
}

Launch launch_with_output_flags(tcflag_t set, tcflag_t cleared) {
    return {.program = CUPIDOMETRON_BINARY,
            .environment = {"CUPIDOMETRON_FAST=Y"},
            .output_flags_set = set,
            .output_flags_cleared = cleared};
}

struct OutputModes {
    const char* stty;
    tcflag_t set;
    tcflag_t cleared;
};

// Each screen is compared with the same run on a tty that does no output
// processing at all, which the program's bytes cannot depend on.
TEST(OutputProcessingLeftOn, TitleEntryAndResultScreensAreExact) {
    const OutputModes cases[] = {
        {"ocrnl", OPOST | OCRNL, 0},
        {"-onlcr", OPOST, ONLCR},
        {"onlcr", OPOST | ONLCR, 0},
    };
    PtySession reference(launch_with_output_flags(0, OPOST));
    std::vector<std::string> expected;
    for (const Step& step : steps()) {
        reference.send(step.keys);
        ASSERT_TRUE(reference.wait_until(step.done)) << step.name << reference.screen_text();
        expected.push_back(snapshot(reference.terminal()));
    }
    for (const OutputModes& c : cases) {
        PtySession session(launch_with_output_flags(c.set, c.cleared));
        std::size_t index = 0;
        for (const Step& step : steps()) {
            session.send(step.keys);
            const std::string& want = expected[index++];
            EXPECT_TRUE(session.wait_until([&](const VirtualTerminal& s) {
                return step.done(s) && snapshot(s) == want;
            })) << "stty "
                << c.stty << ", " << step.name << ":\n"
                << session.screen_text();
        }
        session.send("\x1bOP"); // F1 on the result screen ends the program
        EXPECT_TRUE(session.wait_for_exit().exited);
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "") << c.stty;
    }
}

// The program ends once the name is entered (F2 came first), with a long
// paste arriving right behind the Enter; its lines would run in the shell if
// they were left there.
TEST(PasteAtTheEnd, AQuitInTheMiddleOfALongPasteLeavesNoneOfItForTheShell) {
    PtySession session({.program = CUPIDOMETRON_BINARY, .shell_side = true});
    ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
    EXPECT_EQ(session.terminal().private_mode(BracketedPasteMode), true);
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_cursor(9, 3)) << session.screen_text();
    session.send(keys::F2);
    std::string paste("Romeo\r");
    paste += PasteStart;
    for (int line = 0; line < 20'000; ++line)
        paste += "touch cupidometron-pasted-" + std::to_string(line) + "\r";
    paste += PasteEnd;
    session.send(paste);
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    EXPECT_EQ(session.unread_input(), 0u) << "bytes left for the shell";
    EXPECT_EQ(session.terminal().private_mode(BracketedPasteMode), false);
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

std::string lines(std::string_view command, int count) {
    std::string out;
    for (int line = 0; line < count; ++line)
        out += std::string(command) + std::to_string(line) + "\r";
    return out;
}

// Input that keeps coming after the quit, faster than anyone types, is a
// paste whether or not the terminal marks it: none of it may run in the shell.
TEST(PasteAtTheEnd, InputStillComingFastAfterTheQuitLeavesNoneOfItForTheShell) {
    struct Case {
        const char* name;
        std::string before_quit;
        std::string after_quit;
    };
    const Case cases[] = {
        // As a multiplexer pastes without the marks, or a serial line carries a paste.
        {"unmarked paste", lines("touch cupidometron-pasted-", 2'000),
         lines("touch cupidometron-pasted-", 18'000)},
        // A paste that carries an end mark of its own well before its real end.
        {"self-ended paste", "",
         std::string(PasteStart) + "abc" + std::string(keys::F2) + "def" + std::string(PasteEnd) +
             lines("echo PWNED ", 20'000) + std::string(PasteEnd)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session({.program = CUPIDOMETRON_BINARY, .shell_side = true});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        session.send(c.before_quit + std::string(keys::F2) + c.after_quit);
        const ProcessEnd end = session.wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 0) << end;
        EXPECT_EQ(session.unread_input(), 0u) << "bytes left for the shell";
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    }
}

// A paste that never stops, still coming when the program ends, is dropped
// only for so long: the end waits 5 s at most for it, then ends with the
// rest of it left where it is.
TEST(PasteAtTheEnd, APasteThatNeverStopsHoldsTheEndNoLongerThanItsLimit) {
    const auto ends_within = 5s + SlowBuildWaits * 1s;
    PtySession session({.program = CUPIDOMETRON_BINARY});
    ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
    const std::string more_of_it = lines("echo PWNED ", 100);
    const auto quit_at = std::chrono::steady_clock::now();
    session.send(std::string(keys::F2).append(PasteStart));
    try {
        // As fast as the terminal takes it: each send waits for room.
        while (!session.has_ended_unreaped() &&
               std::chrono::steady_clock::now() - quit_at < ends_within)
            session.send(more_of_it);
    } catch (const std::runtime_error&) {
        // The program ended, and its terminal with it, while the paste was sent.
    }
    const auto ended_after = std::chrono::steady_clock::now() - quit_at;
    EXPECT_TRUE(session.has_ended_unreaped())
        << "still running " << std::chrono::duration<double>(ended_after).count()
        << " s after the quit";
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

// Sends `bytes` in pieces of `piece` bytes, one every `every`, as a line
// carries a stream or a terminal a held key's repeats, reading the
// program's output meanwhile. A piece that falls due late goes with the next.
void send_paced(PtySession& session, std::string_view bytes, std::size_t piece,
                std::chrono::milliseconds every) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < bytes.size();) {
        // Signed: the time to the next piece may already be past.
        const std::int64_t pieces_due = (Clock::now() - start) / every + 1;
        const std::size_t due =
            std::min(bytes.size(), static_cast<std::size_t>(pieces_due) * piece);
        if (due > sent) session.send(bytes.substr(sent, due - sent));
        sent = std::max(sent, due);
        const auto next = start + every * pieces_due;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        if (wait.count() > 0) session.pump_for(wait);
    }
}

// Input that begins with the key that ends the program is the end's own
// burst, though the program ends before a byte more is there: a stream that
// goes on at 12 bytes a millisecond, and the key's repeats while it is held
// down (30 ms apart). None of it may reach the shell.
TEST(PasteAtTheEnd, TheQuitsOwnBurstLeavesNoneOfItForTheShell) {
    std::string repeats;
    for (int repeat = 0; repeat < 34; ++repeat)
        repeats += keys::F2;
    const struct {
        const char* name;
        std::string bytes;
        std::size_t piece;
        std::chrono::milliseconds every;
    } cases[] = {
        {"a stream that starts with the quit",
         std::string(keys::F2) + lines("touch cupidometron-streamed-", 450).substr(0, 11'049), 12,
         std::chrono::milliseconds(1)},
        {"the quit held down", repeats, keys::F2.size(), std::chrono::milliseconds(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session({.program = CUPIDOMETRON_BINARY, .shell_side = true});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        send_paced(session, c.bytes, c.piece, c.every);
        const ProcessEnd end = session.wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 0) << end;
        EXPECT_EQ(session.unread_input(), 0u) << "bytes left for the shell";
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    }
}

// A key typed after a quit typed alone, as quick as a person can or a
// little later, is the shell's: the end does not wait for a paste that is
// not there.
TEST(PasteAtTheEnd, AKeyTypedSoonAfterAQuitReachesTheShell) {
    for (const bool at_the_hand_back : {true, false}) {
        SCOPED_TRACE(at_the_hand_back ? "typed at the hand-back" : "typed 300 ms after the quit");
        PtySession session({.program = CUPIDOMETRON_BINARY, .shell_side = true});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        session.send(keys::F2);
        // Typed as soon as the terminal is given back, well within the pause
        // that ends a paste, or a moment after the quit, as a person types
        // the next command: a key alone is not a paste.
        if (at_the_hand_back) {
            ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
                return !s.alternate_screen();
            })) << session.screen_text();
        } else {
            // From when the program has read the quit, however loaded the machine.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (session.unread_input() > 0 && std::chrono::steady_clock::now() < give_up)
                session.pump_for(std::chrono::milliseconds(1));
            session.pump_for(std::chrono::milliseconds(300));
        }
        session.send("ls\r");
        const ProcessEnd end = session.wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 0) << end << "\n" << session.screen_text();
        EXPECT_EQ(session.unread_input(), 3u) << "the line did not reach the shell";
    }
}

} // namespace
} // namespace e2e
