// The whole program in a pseudo-terminal: title screen, tests from start to
// result, refused entries, and the F1/F2 flow.

#include "common/own_key_entry.h"
#include "support/pty_session.h"
#include "support/whole_test.h"
#include "support/worked_examples.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

constexpr int Yellow = 14;
constexpr int Black = 0;
constexpr int Blue = 1;

// The glyphs of `count` cells from (row, column), as UTF-8.
std::string cells(const VirtualTerminal& screen, int row, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += utf8(screen.cell(row, column + i).glyph);
    return text;
}

// Characters in a UTF-8 text.
int glyph_count(const std::string& text) {
    int count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// Text as a terminal sends it when pasted with the marks of a bracketed paste.
std::string pasted(std::string_view text) {
    return std::string("\x1b[200~").append(text).append("\x1b[201~");
}

std::string blanks(int count) {
    return std::string(count, ' ');
}

class Program : public ::testing::Test {
  protected:
    PtySession session{{.program = CUPIDOMETRON_BINARY, .environment = {"CUPIDOMETRON_FAST=Y"}}};

    const VirtualTerminal& screen() const { return session.terminal(); }

    void SetUp() override {
        ASSERT_TRUE(session.wait_for_text(23, "versione 1.8 - Quirbaldo777"))
            << session.screen_text();
    }

    // Keys reach the fields in the order typed, so entries can be typed ahead;
    // the tests wait only for screens that no earlier state could match.
    void enter(std::string_view entry) {
        session.send(entry);
        session.send(keys::Enter);
    }

    void enter_all(const std::vector<std::string>& entries) {
        for (const auto& entry : entries)
            enter(entry);
    }

    bool wait_for_cells(int row, int column, const std::string& text) {
        const int count = glyph_count(text);
        return session.wait_until(
            [&](const VirtualTerminal& s) { return cells(s, row, column, count) == text; });
    }

    void expect_exit_zero() {
        const ProcessEnd end = session.wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 0) << end;
    }
};

TEST_F(Program, TitleScreenCellByCell) {
    const std::vector<std::pair<int, std::string>> lines = {
        {4, "        Benvenuti su Cupidometron, il computer della nuova generazione         "},
        {7, " Sviluppato nel famoso Institiut of Scienz of Ricerc of Brumbolt da un nutrito"},
        {8, " numero di bambini coreani sottopagati che sniffano la colla, questo programma"},
        {9, " consente in maniera assolutamente inconfutabile di stabilire il successo di  "},
        {10, " un rapporto tra due persone iscritte all'Ventaglione."},
        {13, "                Premi   F1 - Per iniziare il programma"},
        {14, "                        F2 - Per terminare il programma"},
        {23, "versione 1.8 - Quirbaldo777"},
    };
    // Every cell's glyph and colours; empty when the screen is as expected.
    auto differences = [&](const VirtualTerminal& s) {
        std::string found;
        for (int row = 1; row <= 25; ++row) {
            std::string expected = blanks(80);
            int written = 0;
            for (const auto& [line_row, text] : lines)
                if (line_row == row) {
                    expected.replace(0, text.size(), text);
                    written = static_cast<int>(text.size());
                }
            if (cells(s, row, 1, 80) != expected) found += "row " + std::to_string(row) + " text\n";
            for (int column = 1; column <= 80; ++column) {
                const ScreenCell cell = s.cell(row, column);
                const bool is_written = column <= written;
                // The rest is the blue-on-black clear; the welcome line is on blue.
                const int background = is_written && row == 4 ? Blue : Black;
                // A blank shows no foreground.
                const bool blank = expected[static_cast<std::size_t>(column - 1)] == ' ';
                if ((!blank && cell.foreground != Yellow) || cell.background != background)
                    found += "row " + std::to_string(row) + " column " + std::to_string(column) +
                             " colours " + std::to_string(cell.foreground) + "/" +
                             std::to_string(cell.background) + "\n";
            }
        }
        return found;
    };
    EXPECT_TRUE(session.wait_until([&](const VirtualTerminal& s) {
        return differences(s).empty();
    })) << differences(screen())
        << session.screen_text();
}

// A hidden cursor is not moved back to its cell: that would cost bytes in
// every frame for nothing the user sees.
TEST_F(Program, TitleScreenLeavesTheCursorHidden) {
    EXPECT_FALSE(screen().cursor_visible());
    EXPECT_TRUE(screen().alternate_screen());
}

TEST_F(Program, F2OnTheTitleScreenEndsTheProgram) {
    session.send(keys::F2);
    expect_exit_zero();
    EXPECT_FALSE(screen().alternate_screen());
    EXPECT_TRUE(screen().cursor_visible());
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

// Every form terminals send for F1, with or without modifiers, starts a test.
TEST(ProgramStartKeys, EveryFormOfF1StartsATest) {
    for (const std::string_view key :
         {keys::F1, keys::ShiftF1, keys::CtrlF1, keys::AltF1, keys::LinuxF1, keys::RxvtF1}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(key)));
        PtySession session({.program = CUPIDOMETRON_BINARY});
        ASSERT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
        session.send(key);
        ASSERT_TRUE(session.wait_for_text(7, ">>>> Inserisci per favore il nome di LUI"))
            << session.screen_text();
        // The key itself reached no field.
        EXPECT_TRUE(session.wait_for_cursor(9, 3)) << session.screen_text();
        EXPECT_TRUE(session.terminal().cursor_visible());
    }
}

TEST_F(Program, WorkedExamplesOneTestAfterAnother) {
    session.send(keys::F1); // from the title screen
    for (const auto& example : worked_examples()) {
        SCOPED_TRACE(example.score);
        type_whole_test(session, example.entries);
        const std::string verdict = "Giudizio dell'Elaboratore: " + example.verdict_tail;
        const int score = std::stoi(example.score);
        const int column = score < 12 ? 12 : score;
        std::string bar;
        for (int c = 12; c < column; ++c)
            bar += " "; // the blocks show as blanks on magenta
        auto differences = [&](const VirtualTerminal& s) {
            std::string found;
            auto expect = [&](int row, int col, const std::string& text) {
                const std::string shown = cells(s, row, col, glyph_count(text));
                if (shown != text) found += "row " + std::to_string(row) + ": " + shown + "\n";
            };
            expect(10, 12, "Calcolo delle affinità tra ROMEO e GIULIETTA");
            expect(13, 12, bar + example.score);
            expect(18, 13, verdict);
            expect(23, 8, "Premi F1 per uscire da questo schifo, F2 per fare un nuovo test..");
            const ScreenCell first = s.cell(13, 12);
            if (column > 12 ? !shows_full_block(first, 5) : first.background != 7)
                found += "bar colours\n";
            if (s.cell(23, 8).foreground != Yellow || s.cell(23, 8).background != Blue)
                found += "closing line colours\n";
            return found;
        };
        // Each verdict differs from the one before, so the last screen never matches.
        ASSERT_TRUE(session.wait_until([&](const VirtualTerminal& s) {
            return differences(s).empty();
        })) << differences(screen())
            << session.screen_text();
        session.send(keys::F2); // a new test from the result screen
    }
    // 1,1 / 1,1 scores 17.
    type_whole_test(session, {{"A", "1", "1"}, {"B", "1", "1"}});
    ASSERT_TRUE(wait_for_cells(18, 13, "Giudizio dell'Elaboratore: A livello di Fantascienza.."))
        << session.screen_text();
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    session.send(keys::F1); // quits from a later result screen
    expect_exit_zero();
}

TEST_F(Program, F1OnTheFirstResultScreenEndsTheProgram) {
    session.send(keys::F1);
    type_whole_test(session, {{"A", "20", "3"}, {"B", "18", "7"}});
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    session.send(keys::F1);
    expect_exit_zero();
    EXPECT_FALSE(screen().alternate_screen());
}

TEST_F(Program, RefusedEntriesAreReadAgainInPlace) {
    session.send(keys::F1);
    // An empty name, then out-of-range numbers: each is read again on row 9.
    enter_all({"", "ROMEO", "300", "0", "-1", "101", "abc", "1E39"});
    session.send("5");
    // The 5 covers the 1 of 1E39; the rest is left over from the refused entries.
    ASSERT_TRUE(wait_for_cells(9, 1, "? 5E39")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 4)) << session.screen_text();
    EXPECT_EQ(cells(screen(), 7, 1, 20), ">>>> Inserisci il nu");
    session.send(keys::Enter);
    enter_all({"13", "0", "-3"});
    session.send("5");
    ASSERT_TRUE(wait_for_cells(9, 1, "? 53")) << session.screen_text();
    EXPECT_EQ(cells(screen(), 7, 1, 37), ">>>> Inserisci il SUO mese di nascita");
    session.send(keys::Enter);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LEI")) << session.screen_text();
    // The other key ends the program at the first poll after the field.
    session.send(keys::F2);
    enter("x");
    expect_exit_zero();
}

TEST_F(Program, F1DuringTheFirstTestIsIgnored) {
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    session.send(keys::F1);
    // And again once the name is in: neither reaches a field or ends anything.
    const auto f1_after_the_name = [this](int field) {
        if (field != 1) return true;
        if (!session.wait_for_text(7, "sommando le lettere")) return false;
        session.send(keys::F1);
        return true;
    };
    ASSERT_TRUE(type_whole_test(session, {{"ROMEO", "20", "3"}, {"B", "18", "7"}},
                                {.before_field = f1_after_the_name}))
        << session.screen_text();
    EXPECT_TRUE(wait_for_cells(13, 36, " 36 ")) << session.screen_text();
}

TEST_F(Program, EntryScreenCellByCell) {
    session.send(keys::F1);
    session.send("Ni\xc3\xa0"); // "Nià": à arrives as one code page 437 byte
    ASSERT_TRUE(wait_for_cells(9, 1, "? Nià")) << session.screen_text();
    ASSERT_TRUE(session.wait_for_cursor(9, 6)) << session.screen_text();
    EXPECT_TRUE(screen().cursor_visible());
    const std::string title =
        "CUPIDOMETRON - Elaboratore di Affinità dell'Institiut of Scienz of Brumbolt     ";
    EXPECT_EQ(cells(screen(), 1, 1, 80), title);
    for (int column = 1; column <= 80; ++column) {
        if (screen().cell(1, column).glyph != U' ') {
            EXPECT_EQ(screen().cell(1, column).foreground, Yellow) << column;
        }
        EXPECT_EQ(screen().cell(1, column).background, Blue) << column;
    }
    EXPECT_EQ(cells(screen(), 7, 1, 40), ">>>> Inserisci per favore il nome di LUI");
    EXPECT_EQ(screen().cell(7, 1).foreground, 2);
    EXPECT_EQ(screen().cell(9, 1).foreground, 2);
    EXPECT_EQ(screen().cell(9, 5).foreground, 2);
    for (const int row : {2, 3, 4, 5, 6, 8})
        EXPECT_EQ(cells(screen(), row, 1, 80), blanks(80)) << row;

    // F1 and F2 typed into the field add nothing; F2 ends the program once
    // the field is complete.
    session.send(keys::F1);
    session.send("x");
    session.send(keys::F2);
    session.send("y");
    ASSERT_TRUE(wait_for_cells(9, 1, "? Niàxy")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 8)) << session.screen_text();
    session.send(keys::Enter);
    expect_exit_zero();
}

TEST_F(Program, ShiftLeftErasesWhileCtrlAndAltLeftAddCodeZero) {
    session.send(keys::F1);
    session.send("ABC");
    ASSERT_TRUE(wait_for_cells(9, 1, "? ABC")) << session.screen_text();
    // Shift does not change the arrow key: both forms erase, B and C go.
    session.send(keys::ShiftLeft);
    session.send(keys::RxvtShiftLeft);
    // Ctrl and Alt make Left another key: each adds an empty cell, so the Z
    // lands two cells after the A.
    session.send(keys::CtrlLeft);
    session.send(keys::AltLeft);
    session.send("Z");
    ASSERT_TRUE(wait_for_cells(9, 1, "? A  Z")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 7)) << session.screen_text();
}

TEST_F(Program, FractionalScoreHasNoVerdictAndALongNameMovesToRow11) {
    session.send(keys::F1);
    const std::string long_name(50, 'M');
    // Her letter number 12.25 makes the score fractional: 10+3+4 = 17, then
    // twice her number less 8 gives 17 + 2*12.25 - 8 = 33.5, his above 19 -1:
    // 32.5, hers below 15 +2: 34.5, her month later -5: 29.5, hers smaller -3:
    // 26.5.
    type_whole_test(session, {{long_name, "20", "3"}, {"Nià", "12.25", "7"}});
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    EXPECT_EQ(cells(screen(), 10, 12, 27), "Calcolo delle affinità tra ");
    EXPECT_EQ(cells(screen(), 10, 39, 42), blanks(42)) << "the rest of row 10 stays blue";
    EXPECT_EQ(screen().cell(10, 60).background, Blue);
    // à went in as one code page 437 byte and comes back as the same glyph.
    EXPECT_EQ(cells(screen(), 11, 1, 56), long_name + " e Nià");
    EXPECT_TRUE(shows_full_block(screen().cell(13, 25), 5));
    EXPECT_EQ(cells(screen(), 13, 26, 6), " 26.5 ");
    EXPECT_EQ(cells(screen(), 18, 1, 80), blanks(80)) << "no verdict";
}

TEST_F(Program, KeysDuringATestStartedFromTheResultScreen) {
    session.send(keys::F1);
    type_whole_test(session, {{"A", "20", "3"}, {"B", "18", "7"}});
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    session.send(keys::F2); // a new test
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    session.send(keys::F2); // held back: ignored
    enter("ROMEO");
    ASSERT_TRUE(session.wait_for_text(7, "sommando le lettere")) << session.screen_text();
    session.send(keys::F1); // ends the program at the first poll after the field
    enter("20");
    expect_exit_zero();
}

// With pacing on, the bar takes long enough to press a key while it grows.
TEST(ProgramPaced, F2DuringTheBarEndsTheProgramAtOnce) {
    PtySession session(
        {.program = CUPIDOMETRON_BINARY, .unset_environment = {"CUPIDOMETRON_FAST"}});
    ASSERT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
    session.send(keys::F1);
    for (const std::string_view entry : {"A", "35", "12", "B", "40", "12"}) {
        session.send(entry);
        session.send(keys::Enter);
    }
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return shows_full_block(s.cell(13, 12), 5);
    })) << session.screen_text();
    const auto pressed = std::chrono::steady_clock::now();
    session.send(keys::F2);
    const ProcessEnd end = session.wait_for_exit();
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    // Within a few passes: the rest of the bar alone would take 2.5 s more.
    EXPECT_LE(took, 1500ms) << std::chrono::duration<double, std::milli>(took).count() << " ms";
    EXPECT_EQ(session.terminal().received().find("Premi F1 per uscire"), std::string::npos);
}

TEST_F(Program, LettersTypedOnTheTitleScreenReachTheFirstField) {
    session.send("AB");
    session.send(keys::F1);
    ASSERT_TRUE(wait_for_cells(9, 1, "? AB")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 5)) << session.screen_text();
}

TEST_F(Program, CtrlCCtrlZAndCtrlBackslashInAFieldAreGlyphs) {
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    for (const std::string_view key : {keys::CtrlC, keys::CtrlZ, keys::CtrlBackslash})
        session.send(key);
    session.send("A");
    // Heart, arrow and right angle: no signal ended, stopped or dumped the program.
    ASSERT_TRUE(wait_for_cells(9, 1, "? \u2665\u2192\u221FA")) << session.screen_text();
    session.send(keys::Enter);
    EXPECT_TRUE(session.wait_for_text(7, "sommando le lettere")) << session.screen_text();
}

// Pasted text is only text: a function key's bytes in it start nothing on
// the title; they are typed, so the text reaches the field the real F1 opens.
TEST_F(Program, APastedF1OnTheTitleStartsNothing) {
    session.send(pasted(std::string("hello").append(keys::F1).append("world")));
    session.send(keys::F1);
    ASSERT_TRUE(wait_for_cells(9, 1, "? helloOPworld")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
}

// ...and F2's bytes pasted into a field end nothing: the test goes on.
TEST_F(Program, APastedF2InAFieldEndsNothing) {
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    session.send(pasted(std::string("John").append(keys::F2)));
    ASSERT_TRUE(wait_for_cells(9, 1, "? JohnOQ")) << session.screen_text();
    session.send(pasted(std::string("x").append(keys::F2)));
    session.send(keys::Enter);
    ASSERT_TRUE(session.wait_for_text(7, "sommando le lettere")) << session.screen_text();
    // A real F2 still ends the program once the field is complete.
    session.send(keys::F2);
    session.send(keys::Enter);
    expect_exit_zero();
}

// A paste fills only the field it lands in: its line ends, Backspace and
// Ctrl letters end, erase and type nothing, and the field stays open.
TEST_F(Program, APastedLineEndLeavesTheFieldOpen) {
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    session.send(pasted("abc\rdef\r\n\x7f\b\x01"));
    session.send("g");
    ASSERT_TRUE(wait_for_cells(9, 1, "? abcdefg ")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 10)) << session.screen_text();
    EXPECT_EQ(cells(screen(), 7, 1, 40), ">>>> Inserisci per favore il nome di LUI");
    session.send(keys::Enter);
    EXPECT_TRUE(session.wait_for_text(7, "sommando le lettere")) << session.screen_text();
}

// A slow link may split the end mark: half a second between its parts still
// ends the paste, so the F2 typed after it is F2 and not text.
TEST_F(Program, AnEndMarkSplitByPausesEndsThePaste) {
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    session.send("\x1b[200~abc");
    for (const std::string_view part : {"\x1b", "[2", "01~"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the link's pause
        session.send(part);
    }
    ASSERT_TRUE(wait_for_cells(9, 1, "? abc ")) << session.screen_text();
    session.send(keys::F2);
    session.send(keys::Enter);
    expect_exit_zero();
}

// Ctrl+J is a line feed, which the field shows as its glyph like the other
// Ctrl letters; only Enter ends the field.
TEST_F(Program, CtrlJInAFieldIsAGlyph) {
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    for (const std::string_view key : {"A", "B", "\n", "C"})
        session.send(key);
    ASSERT_TRUE(wait_for_cells(9, 1, "? AB\u25D9C")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 7)) << session.screen_text();
    EXPECT_TRUE(screen().cursor_visible());
    EXPECT_EQ(cells(screen(), 7, 1, 40), ">>>> Inserisci per favore il nome di LUI");
    session.send(keys::Enter);
    EXPECT_TRUE(session.wait_for_text(7, "sommando le lettere")) << session.screen_text();
}

// A terminal whose entry gives F1, F2, Left and Backspace strings that no
// built-in table knows.
TEST(ProgramOwnKeys, KeysFromTheTerminfoEntryWork) {
    const test_support::OwnKeyEntry entry;
    if (entry.empty()) GTEST_SKIP() << "tic could not compile the entry";
    namespace own = test_support::own_keys;
    PtySession session({.program = CUPIDOMETRON_BINARY,
                        .environment = {std::string("TERM=") + test_support::OwnKeyTerminal,
                                        "TERMINFO=" + entry.directory()}});
    ASSERT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
    session.send(own::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    session.send("ABC");
    session.send(own::Backspace);
    session.send(own::Left);
    session.send("D");
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) {
        return cells(s, 9, 1, 6) == "? AD  ";
    })) << session.screen_text();
    // F2 in a field is held until the field is complete; then it ends the program.
    session.send(own::F2);
    session.send(keys::Enter);
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
}

// st's Ctrl+Delete, Shift+Delete and Ctrl+Insert: keys with no character.
constexpr std::string_view StEditingKeys[] = {"\x1b[M", "\x1b[2K", "\x1b[L"};

// On the title they start nothing: they wait for the first field like any
// key typed there. In a field each is one code-0 cell, as on the PC.
TEST(ProgramTerminalKeys, StsEditingKeysAreCodeZeroCells) {
    PtySession session({.program = CUPIDOMETRON_BINARY, .environment = {"TERM=st-256color"}});
    ASSERT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
    for (const std::string_view key : StEditingKeys)
        session.send(key);
    session.send("A");
    session.send(keys::F1);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    ASSERT_TRUE(session.wait_for_cursor(9, 7)) << session.screen_text();
    EXPECT_EQ(cells(session.terminal(), 9, 1, 6), "?    A");
    int column = 7;
    for (const std::string_view key : StEditingKeys) {
        session.send(key);
        EXPECT_TRUE(session.wait_for_cursor(9, ++column)) << session.screen_text();
    }
    session.send("B");
    EXPECT_TRUE(session.wait_for_cursor(9, 11)) << session.screen_text();
    EXPECT_EQ(cells(session.terminal(), 9, 1, 11), "?    A   B ");
    session.send(keys::F2);
    session.send(keys::Enter);
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
}

// Where the terminal's entry names the bare sequence as F1 (PuTTY's SCO
// mode, TERM=scoansi), it starts a test.
TEST(ProgramTerminalKeys, AnEntryNamingTheBareSequenceMakesItF1) {
    const test_support::CompiledEntry entry(
        "cupidometron-sco-f1|st-256color with SCO F1,\n\tkf1=\\E[M, use=st-256color,\n");
    if (entry.empty()) GTEST_SKIP() << "tic could not compile the entry";
    PtySession session(
        {.program = CUPIDOMETRON_BINARY,
         .environment = {"TERM=cupidometron-sco-f1", "TERMINFO=" + entry.directory()}});
    ASSERT_TRUE(session.wait_for_text(23, "versione 1.8")) << session.screen_text();
    session.send(StEditingKeys[0]);
    ASSERT_TRUE(session.wait_for_text(7, "nome di LUI")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_cursor(9, 3)) << session.screen_text();
    session.send(keys::F2);
    session.send(keys::Enter);
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
}

} // namespace
} // namespace e2e
