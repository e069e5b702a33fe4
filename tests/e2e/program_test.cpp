// The whole program in a pseudo-terminal: title screen, tests from start to
// result, refused entries, and the F1/F2 flow.

#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <string>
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
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE(row);
        std::string expected = blanks(80);
        std::size_t written = 0;
        for (const auto& [line_row, text] : lines)
            if (line_row == row) {
                expected.replace(0, text.size(), text);
                written = text.size();
            }
        EXPECT_EQ(cells(screen(), row, 1, 80), expected);
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell cell = screen().cell(row, column);
            const bool is_written = column <= static_cast<int>(written);
            // The rest is the blue-on-black clear; the welcome line is on blue.
            EXPECT_EQ(cell.foreground, is_written ? Yellow : Blue) << column;
            EXPECT_EQ(cell.background, is_written && row == 4 ? Blue : Black) << column;
        }
    }
}

TEST_F(Program, F2OnTheTitleScreenEndsTheProgram) {
    session.send(keys::F2);
    expect_exit_zero();
}

TEST_F(Program, WorkedExamplesOneTestAfterAnother) {
    struct Example {
        std::vector<std::string> entries;
        std::string score;
        std::string verdict_tail; // each differs from the one before
    };
    const Example examples[] = {
        {{"ROMEO", "20", "3", "GIULIETTA", "18", "7"}, " 36 ", "Devi Sforzarti di più...   "},
        {{"ROMEO", "10", "1", "GIULIETTA", "10", "1"}, " 35 ", "Non è poi così drammatico.."},
        {{"ROMEO", "35", "12", "GIULIETTA", "40", "12"}, " 60 ", "VAIVAIVAIVAI!!!!!!!!!      "},
        {{"ROMEO", "33", "5", "GIULIETTA", "12", "9"}, " 20 ", "La vedo brutta...          "},
        {{"ROMEO", "1", "4", "GIULIETTA", "1", "4"}, " 5 ", "Veramente una Chiavica..   "},
        {{"ROMEO", "100", "8", "GIULIETTA", "100", "8"}, " 60 ", "VAIVAIVAIVAI!!!!!!!!!      "},
    };
    session.send(keys::F1); // from the title screen
    std::string previous_verdict;
    for (const auto& example : examples) {
        SCOPED_TRACE(example.score);
        enter_all(example.entries);
        const std::string verdict = "Giudizio dell'Elaboratore: " + example.verdict_tail;
        if (verdict == previous_verdict) {
            // Same verdict as the last screen: wait for the data entry first.
            ASSERT_TRUE(wait_for_cells(18, 13, blanks(54))) << session.screen_text();
        }
        ASSERT_TRUE(wait_for_cells(18, 13, verdict)) << session.screen_text();
        ASSERT_TRUE(wait_for_cells(
            23, 8, "Premi F1 per uscire da questo schifo, F2 per fare un nuovo test.."))
            << session.screen_text();
        previous_verdict = verdict;

        const int score = std::stoi(example.score);
        const int column = score < 12 ? 12 : score;
        EXPECT_EQ(cells(screen(), 10, 12, 44), "Calcolo delle affinità tra ROMEO e GIULIETTA");
        std::string bar;
        for (int c = 12; c < column; ++c)
            bar += "█";
        EXPECT_EQ(cells(screen(), 13, 12, column - 12), bar) << session.screen_text();
        EXPECT_EQ(cells(screen(), 13, column, static_cast<int>(example.score.size())),
                  example.score);
        EXPECT_EQ(screen().cell(13, 12).foreground, 5);
        EXPECT_EQ(screen().cell(13, 12).background, 7);
        EXPECT_EQ(screen().cell(23, 8).background, Blue);
        EXPECT_EQ(screen().cell(23, 8).foreground, Yellow);
        session.send(keys::F2); // a new test from the result screen
    }
    // 1,1 / 1,1 scores 17.
    enter_all({"A", "1", "1", "B", "1", "1"});
    ASSERT_TRUE(wait_for_cells(18, 13, "Giudizio dell'Elaboratore: A livello di Fantascienza.."))
        << session.screen_text();
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    session.send(keys::F1); // quits from a later result screen
    expect_exit_zero();
}

TEST_F(Program, F1OnTheFirstResultScreenEndsTheProgram) {
    session.send(keys::F1);
    enter_all({"A", "20", "3", "B", "18", "7"});
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    session.send(keys::F1);
    expect_exit_zero();
    EXPECT_FALSE(screen().alternate_screen());
}

TEST_F(Program, RefusedEntriesAreReadAgainInPlace) {
    session.send(keys::F1);
    // An empty name, then out-of-range numbers: each is read again on row 9.
    enter_all({"", "ROMEO", "300", "0", "-1", "101", "1E39"});
    session.send("5");
    // The 5 covers the 1 of 1E39; the rest is left over from the refused entries.
    ASSERT_TRUE(wait_for_cells(9, 1, "? 5E39")) << session.screen_text();
    EXPECT_EQ(cells(screen(), 7, 1, 20), ">>>> Inserisci il nu");
    EXPECT_EQ(screen().cursor_row(), 9);
    EXPECT_EQ(screen().cursor_column(), 4);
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
    enter("ROMEO");
    ASSERT_TRUE(session.wait_for_text(7, "sommando le lettere")) << session.screen_text();
    session.send(keys::F1);
    enter_all({"20", "3", "B", "18", "7"});
    ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
    EXPECT_EQ(cells(screen(), 13, 36, 4), " 36 ");
}

TEST_F(Program, LettersTypedOnTheTitleScreenReachTheFirstField) {
    session.send("AB");
    session.send(keys::F1);
    ASSERT_TRUE(wait_for_cells(9, 1, "? AB")) << session.screen_text();
    EXPECT_EQ(screen().cursor_row(), 9);
    EXPECT_EQ(screen().cursor_column(), 5);
}

} // namespace
} // namespace e2e
