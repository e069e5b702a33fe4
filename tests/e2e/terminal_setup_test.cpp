// The program meets the user's terminal: its terminfo entry, the locale's
// character set, and the terminal's answer about synchronized update.

#include "support/pty_session.h"
#include "support/whole_test.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace e2e {
namespace {

constexpr std::string_view SynchronizedUpdateQuery = "\x1b[?2026$p";
constexpr std::string_view BeginSynchronizedUpdate = "\x1b[?2026h";
constexpr std::string_view TitleVersion = "versione 1.8 - Quirbaldo777";

// Where the bytes hold a UTF-8 sequence of two bytes or more: the offset, or npos.
std::size_t find_utf8_sequence(std::string_view bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        if (lead >= 0xC2 && lead <= 0xF4 && next >= 0x80 && next <= 0xBF) return i;
    }
    return std::string_view::npos;
}

// Where a byte that a one-byte terminal takes as a C1 control is, or npos.
std::size_t find_c1_control(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80 && byte < 0xA0) return i;
    }
    return std::string_view::npos;
}

std::string around(std::string_view bytes, std::size_t at) {
    const std::size_t from = at < 20 ? 0 : at - 20;
    return testing::PrintToString(std::string(bytes.substr(from, 40)));
}

// One test from the title screen, until the result screen shows `names_line`
// on row 10 and its closing line.
bool run_one_test(PtySession& session, std::string_view him, std::string_view her,
                  std::string_view names_line) {
    if (!session.wait_for_text(23, TitleVersion)) return false;
    session.send(keys::F1);
    type_whole_test(session, {{std::string(him), "20", "3"}, {std::string(her), "18", "7"}});
    return session.wait_for_text(10, names_line) && session.wait_for_text(23, "Premi F1");
}

TEST(TerminalWithoutAnsiCursorAddressing, SaysSoOnOneLineAndEndsWithStatusOneTouchingNothing) {
    // No cursor placing at all, and cursor placing in a language not ANSI's.
    for (const char* terminal : {"dumb", "vt52"}) {
        SCOPED_TRACE(terminal);
        PtySession session(
            {.program = CUPIDOMETRON_BINARY, .environment = {std::string("TERM=") + terminal}});
        const ProcessEnd end = session.wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 1) << end;
        // The message alone reached the terminal (the line discipline adds the
        // carriage return): no sequence, no mode change.
        EXPECT_EQ(session.terminal().received(),
                  "cupidometron: this terminal cannot place the cursor with ANSI sequences (see "
                  "TERM); a full-screen terminal is needed\r\n");
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    }
}

// The take-over changes only what the entry says the terminal has: the
// mouse reports another program may have left on where it has a mouse (its
// entry has kmous, or it is of xterm's family), and the alternate screen by
// the entry's own smcup and rmcup (less xterm's title save and restore).
TEST(TakeOver, OnlyWhatTheEntrySaysTheTerminalHas) {
    constexpr std::string_view Mode1049[] = {"\x1b[?1049h", "\x1b[?1049l"};
    constexpr std::string_view Mode47[] = {"\x1b\x37\x1b[?47h", "\x1b[2J\x1b[?47l\x1b\x38"};
    constexpr std::string_view Mode1047[] = {"\x1b[?1048h\x1b[?1047h", "\x1b[?1047l\x1b[?1048l"};
    constexpr std::string_view NoAlternateScreen[] = {"", ""};
    const struct {
        const char* term;
        bool mouse;
        const std::string_view (&alternate_screen)[2];
    } cases[] = {
        {"xterm-256color", true, Mode1049},        // kmous; smcup saves the title too
        {"xterm-mono", true, Mode47},              // kmous; ESC 7 and mode 47
        {"xterm-xf86-v333", true, Mode1047},       // modes 1048 and 1047
        {"rxvt-unicode-256color", true, Mode1049}, // its rmcup resets the margins too
        {"linux", true, NoAlternateScreen},        // kmous: the console has gpm's mouse
        {"vt100", false, NoAlternateScreen},       // neither
        {"vt220", false, NoAlternateScreen},       // neither
        {"no-such-terminal", true, Mode1049},      // unknown: the common set
    };
    constexpr int MouseModes[] = {1000, 1002, 1003, 9};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        PtySession session(
            {.program = CUPIDOMETRON_BINARY, .environment = {std::string("TERM=") + c.term}});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        const std::string& bytes = session.terminal().received();
        // Before the first frame, which starts by clearing the screen.
        const std::size_t first_frame = bytes.find("\x1b[2J", c.alternate_screen[0].size());
        const auto changes = session.terminal().private_mode_changes();
        for (const int mode : MouseModes) {
            SCOPED_TRACE(mode);
            const auto off = std::find_if(changes.begin(), changes.end(), [&](const auto& change) {
                return change.mode == mode && !change.set;
            });
            EXPECT_EQ(off != changes.end(), c.mouse);
            if (off != changes.end()) {
                EXPECT_LT(off->at, first_frame);
            }
        }
        EXPECT_TRUE(bytes.starts_with(c.alternate_screen[0])) << around(bytes, 0);
        // libvterm knows no mode 47: there the bytes tell.
        if (&c.alternate_screen != &Mode47) {
            EXPECT_EQ(session.terminal().alternate_screen(), !c.alternate_screen[0].empty());
        }
        const std::size_t before_f2 = bytes.size();
        session.send(keys::F2);
        EXPECT_TRUE(session.wait_for_exit().exited);
        const std::string hand_back = session.terminal().received().substr(before_f2);
        EXPECT_TRUE(hand_back.ends_with(c.alternate_screen[1]))
            << testing::PrintToString(hand_back);
        EXPECT_EQ(session.terminal().mouse_reporting(), 0);
        EXPECT_FALSE(session.terminal().alternate_screen());
        for (const std::string_view other : {Mode1049[0], Mode47[0], Mode1047[0]})
            if (other != c.alternate_screen[0]) {
                EXPECT_EQ(bytes.find(other), std::string::npos) << testing::PrintToString(other);
            }
    }
}

TEST(NonUtf8Locale, CLocaleWritesAsciiOnly) {
    PtySession session(
        {.program = CUPIDOMETRON_BINARY, .environment = {"LC_ALL=C", "CUPIDOMETRON_FAST=Y"}});
    ASSERT_TRUE(run_one_test(session, "A", "B", "Calcolo delle affinita tra A e B"))
        << session.screen_text();
    const std::string& bytes = session.terminal().received();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80)
            << "at " << i << ": " << around(bytes, i);
    session.send(keys::F1);
    EXPECT_TRUE(session.wait_for_exit().exited);
}

// A locale that is not installed still names the terminal's character set.
TEST(MissingLocale, TheCharacterSetItsNameGivesIsUsed) {
    PtySession session({.program = CUPIDOMETRON_BINARY,
                        .environment = {"LC_ALL=xx_XX.UTF-8", "CUPIDOMETRON_FAST=Y"}});
    ASSERT_TRUE(run_one_test(session, "A", "B", "Calcolo delle affinità tra A e B"))
        << session.screen_text();
    session.send(keys::F1);
    EXPECT_TRUE(session.wait_for_exit().exited);
}

// A Latin-1 locale made for the tests alone, so no system locale is needed.
class Latin1Locale : public testing::Test {
  protected:
    static constexpr const char* LocaleName = "it_IT.ISO-8859-1";
    static inline std::string locale_path;

    static void SetUpTestSuite() {
        const auto directory = std::filesystem::path(testing::TempDir()) / "cupidometron-locales";
        std::filesystem::create_directories(directory);
        const std::string command = "localedef -i it_IT -f ISO-8859-1 '" +
                                    (directory / LocaleName).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) locale_path = directory.string();
    }

    void SetUp() override {
        if (locale_path.empty())
            GTEST_SKIP() << "localedef could not make " << LocaleName << " (package locales)";
    }
};

TEST_F(Latin1Locale, GlyphsGoOutInLatin1AndATypedAccentIsCodePage437) {
    PtySession session({.program = CUPIDOMETRON_BINARY,
                        .environment = {"LOCPATH=" + locale_path,
                                        std::string("LC_ALL=") + LocaleName, "CUPIDOMETRON_FAST=Y"},
                        .charset = Charset::Latin1});
    // à as a Latin-1 terminal sends it: one byte, 0xE0. Stored as code 133,
    // it goes out as 0xE0 again; any other code would show otherwise here.
    ASSERT_TRUE(run_one_test(session, "Nicol\xE0", "B", "Calcolo delle affinità tra Nicolà e B"))
        << session.screen_text();
    const std::string& bytes = session.terminal().received();
    const std::size_t utf8_at = find_utf8_sequence(bytes);
    EXPECT_EQ(utf8_at, std::string::npos) << around(bytes, utf8_at);
    const std::size_t control_at = find_c1_control(bytes);
    EXPECT_EQ(control_at, std::string::npos) << around(bytes, control_at);
    session.send(keys::F1);
    EXPECT_TRUE(session.wait_for_exit().exited);
}

// The terminal answers the start-up query in the middle of what the user
// types ahead, as a real terminal does once the program reads raw input.
// Only a mode that is set or reset can be switched: one the terminal keeps
// set or reset for good (3, 4: xfce4-terminal, lxterminal answer 4) or does
// not know (0) wraps no frame.
TEST(SynchronizedUpdate, AnswerAmidTypeAheadReachesNoFieldAndTurnsTheModeOnOnlyIfSwitchable) {
    const struct {
        char state;
        bool used;
    } answers[] = {{'1', true}, {'2', true}, {'0', false}, {'3', false}, {'4', false}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.state);
        PtySession session({.program = CUPIDOMETRON_BINARY});
        ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
            return s.received().find(SynchronizedUpdateQuery) != std::string::npos;
        })) << testing::PrintToString(session.terminal().received());
        session.send(std::string("AB\x1b[?2026;") + answer.state + "$yCD");
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        const std::size_t before_f1 = session.terminal().received().size();
        session.send(keys::F1);
        ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
            return s.row_text(9).starts_with("? ABCD ") && s.cursor_row() == 9 &&
                   s.cursor_column() == 7;
        })) << session.screen_text();
        EXPECT_EQ(session.terminal().received().find(BeginSynchronizedUpdate, before_f1) !=
                      std::string::npos,
                  answer.used);
    }
}

// A terminal that does not know the query may show some of it: only where
// the user never sees it again, on the alternate screen or, without one,
// before the first frame's clear.
TEST(SynchronizedUpdate, QueriedOnceWhereNoTraceOfItIsLeftAndUnusedWithoutAnAnswer) {
    constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
    constexpr std::string_view ClearScreen = "\x1b[2J";
    for (const bool alternate_screen : {true, false}) {
        SCOPED_TRACE(alternate_screen ? "xterm-256color" : "linux");
        PtySession session(
            {.program = CUPIDOMETRON_BINARY,
             .environment = {alternate_screen ? "TERM=xterm-256color" : "TERM=linux"}});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        session.send(keys::F1);
        ASSERT_TRUE(session.wait_for_cursor(9, 3)) << session.screen_text();
        const std::string& bytes = session.terminal().received();
        const std::size_t query = bytes.find(SynchronizedUpdateQuery);
        ASSERT_NE(query, std::string::npos);
        EXPECT_EQ(bytes.find(SynchronizedUpdateQuery, query + 1), std::string::npos)
            << "asked once";
        const std::size_t entered = bytes.find(EnterAlternateScreen);
        if (alternate_screen) {
            ASSERT_NE(entered, std::string::npos);
            EXPECT_LT(entered, query) << around(bytes, query);
        } else {
            EXPECT_EQ(entered, std::string::npos);
        }
        EXPECT_LT(query, bytes.find(ClearScreen)) << around(bytes, query);
        EXPECT_EQ(bytes.find(BeginSynchronizedUpdate), std::string::npos);
    }
}

// The take-over and the title go out as one frame, also where the clear
// leaves blanks to write (no bce): the title's first words come long before
// a whole screen of blanks could. At the end only the hand-back goes out:
// the blank screen it erases anyway is never drawn.
TEST(TakeOverAndHandBack, OneFrameForTheTitleAndOnlyTheHandBackAtTheEnd) {
    // Rows 1 to 3 and the welcome line's leading blanks, with room for moves
    // and colours; a screen of 2,000 blanks first would be far past it.
    constexpr std::size_t MostBytesBeforeTheTitleText = 1000;
    constexpr std::size_t MostHandBackBytes = 100;
    for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100"}) {
        SCOPED_TRACE(term);
        PtySession session(
            {.program = CUPIDOMETRON_BINARY, .environment = {std::string("TERM=") + term}});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        EXPECT_LT(session.terminal().received().find("Benvenuti"), MostBytesBeforeTheTitleText);
        session.pump_for(std::chrono::milliseconds(100));
        const std::size_t before_f2 = session.terminal().received().size();
        session.send(keys::F2);
        const ProcessEnd end = session.wait_for_exit();
        ASSERT_TRUE(end.exited && end.status == 0) << end;
        EXPECT_LE(session.terminal().received().size() - before_f2, MostHandBackBytes);
    }
}

// The hand-back undoes the take-over's modes and only what the frames
// changed beyond them. From the title nothing else was: no answer about
// synchronized update came and no cursor was coloured, and leaving the
// alternate screen needs no clear first. Where both were changed, every way
// out gives both back.
TEST(TakeOverAndHandBack, GivesBackOnlyWhatTheProgramChanged) {
    constexpr std::size_t MostHandBackBytes = 30;
    constexpr std::string_view EndSynchronizedUpdate = "\x1b[?2026l";
    constexpr std::string_view ResetCursorColour = "\x1b]112";
    const Launch xterm{.program = CUPIDOMETRON_BINARY,
                       .environment = {"TERM=xterm-256color"},
                       .unset_environment = {"COLORTERM", "NO_COLOR", "CUPIDOMETRON_PALETTE"},
                       .job_control = true};
    // No answer, and an answer that the mode is off for good.
    for (const std::string_view answer : {"", "\x1b[?2026;4$y"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(answer)));
        PtySession session(xterm);
        ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
            return s.received().find(SynchronizedUpdateQuery) != std::string::npos;
        }));
        session.send(answer);
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        session.pump_for(std::chrono::milliseconds(100));
        const std::size_t before_f2 = session.terminal().received().size();
        session.send(keys::F2);
        ASSERT_TRUE(session.wait_for_exit().exited);
        const std::string hand_back = session.terminal().received().substr(before_f2);
        EXPECT_LE(hand_back.size(), MostHandBackBytes) << testing::PrintToString(hand_back);
        EXPECT_EQ(hand_back.find(EndSynchronizedUpdate), std::string::npos);
        EXPECT_EQ(hand_back.find(ResetCursorColour), std::string::npos);
        EXPECT_EQ(hand_back.find("\x1b[2J"), std::string::npos);
        EXPECT_FALSE(session.terminal().alternate_screen());
        EXPECT_TRUE(session.terminal().cursor_visible());
    }
    for (const int way_out : {SIGTERM, SIGTSTP}) {
        SCOPED_TRACE(way_out == SIGTERM ? "SIGTERM" : "SIGTSTP");
        PtySession session(xterm);
        ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
            return s.received().find(SynchronizedUpdateQuery) != std::string::npos;
        }));
        session.send("\x1b[?2026;2$y");
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        session.send(keys::F1);
        session.send("ROMEO");
        ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
            return s.row_text(9).starts_with("? ROMEO") && s.cursor_visible() &&
                   !s.cursor_colour().empty();
        })) << session.screen_text();
        const std::size_t before = session.terminal().received().size();
        session.send_signal(way_out);
        ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
            return !s.alternate_screen();
        })) << session.screen_text();
        const std::string hand_back = session.terminal().received().substr(before);
        EXPECT_NE(hand_back.find(EndSynchronizedUpdate), std::string::npos);
        EXPECT_NE(hand_back.find(ResetCursorColour), std::string::npos);
        EXPECT_EQ(session.terminal().cursor_colour(), "");
    }
}

} // namespace
} // namespace e2e
