#include "affinity/result_screen.h"
#include "common/screen_glyphs.h"
#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using affinity::bar_meter;
using affinity::PersonEntry;
using affinity::verdict_for;

constexpr std::string_view Prefix = "Giudizio dell'Elaboratore: ";

TEST(VerdictTable, ScoresAndTheirVerdicts) {
    struct Case {
        float score;
        const char* tail; // nullptr: no verdict
    };
    // Verdicts cover bands of scores, and a fraction can fall between two of them: 15 and 16 have
    // verdicts, 15.5 has none. Inside a band, as at 14.5, or above 50 a fraction still gets one.
    const Case cases[] = {
        {-3, "Veramente una Chiavica..   "},
        {5, "Veramente una Chiavica..   "},
        {15, "Veramente una Chiavica..   "},
        {14.5f, "Veramente una Chiavica..   "},
        {15.5f, nullptr},
        {16, "Hai presente lo Schifo?    "},
        {27, "Qualche cosa buona c'\x8A...  "},
        {27.5f, nullptr},
        {35, "Non \x8A"
             " poi cos\x8D"
             " drammatico.."},
        {39, "Si pu\x95"
             " fare... ma sar\x85"
             " dura"},
        {43, "Buone Possibilit\x85"
             "          "},
        {44, "Buone Possibilit\x85"
             "          "},
        {45, "Buone Prospettive...       "},
        {47, "Buone Prospettive...       "},
        {49, "Scass'tutt'cos'...         "},
        {49.5f, nullptr},
        {50, "VAIVAIVAIVAI!!!!!!!!!      "},
        {50.5f, "VAIVAIVAIVAI!!!!!!!!!      "},
        {60, "VAIVAIVAIVAI!!!!!!!!!      "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        const auto verdict = verdict_for(c.score);
        if (c.tail == nullptr) {
            EXPECT_FALSE(verdict.has_value());
        } else {
            // Stops the test here, because the next line dereferences the optional.
            ASSERT_TRUE(verdict.has_value());
            EXPECT_EQ(*verdict, std::string(Prefix) + c.tail);
        }
    }
}

// The prefix takes 27 characters and the padded tail another 27. Accented letters are single
// bytes, so the size is also the number of screen columns the verdict fills.
TEST(VerdictTable, EveryWholeScoreHasOneVerdictOf54Characters) {
    int distinct = 0;
    std::optional<std::string_view> previous;
    for (int score = 1; score <= 60; ++score) {
        const auto verdict = verdict_for(static_cast<float>(score));
        ASSERT_TRUE(verdict.has_value()) << score;
        EXPECT_EQ(verdict->size(), 54u) << score;
        EXPECT_TRUE(verdict->starts_with(Prefix)) << score;
        // Counts changes between neighbouring scores, starting with the change from the empty
        // optional to the first verdict. This equals the number of different verdicts as long as
        // none comes back after another has taken its place.
        if (verdict != previous) ++distinct;
        previous = verdict;
    }
    EXPECT_EQ(distinct, 33);
}

class BarMeterTest : public testing::Test {
  protected:
    void SetUp() override {
        machine::pace_runs(false); // the bar unpaced, as a host's fast setting asks
        bar_meter() = affinity::BarMeter{};
    }
};

TEST_F(BarMeterTest, PassCountsFollowTheTick) {
    struct Case {
        float tick_before;
        float score;
        std::int64_t passes;
        float tick_after;
        float shown_column;
    };
    // From tick 0 a bar that ends on column 12 takes 3999 passes, and each further column adds
    // 4000: score 60 gives 3999 + 48 * 4000 = 195,999, and 27.5 gives 3999 + 15 * 4000 = 63,999.
    // From tick 3999 one pass wraps to 0 first, so score 13 takes 1 + 3999 + 4000 = 8000.
    const Case cases[] = {
        {0, 5, 1, 1, 12},             // below 12: exactly one pass
        {0, 12, 3999, 3999, 12},      // first move after 3999 passes
        {0, 60, 195'999, 3999, 60},   // the longest bar
        {0, 27.5f, 63'999, 3999, 27}, // a fractional score stops at its whole part
        {3999, 13, 8000, 3999, 13},   // carried-over tick: 4001 passes on column 12
        {3999, 5, 1, 0, 12},          // the wrap to 0 is also carried over
        {3998, 11, 1, 3999, 12},      // the target moves, but the bar stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick_before << ", score " << c.score);
        // Puts the bar back at column 12 with the row's own tick, so that no row depends on where
        // the one before it ended.
        bar_meter() = affinity::BarMeter{12, 12, c.tick_before};
        EXPECT_EQ(affinity::run_bar_animation(c.score), c.passes);
        EXPECT_EQ(bar_meter().tick, c.tick_after);
        EXPECT_EQ(bar_meter().shown_column, c.shown_column);
    }
}

using test_support::glyphs;

machine::CellAttribute attribute(int row, int column) {
    return machine::screen().cell(row, column).attribute;
}

constexpr machine::CellAttribute BarColour = 0x75;    // magenta on light grey
constexpr machine::CellAttribute ScreenColour = 0x13; // cyan on blue

TEST_F(BarMeterTest, ResultScreenShowsBarScoreAndVerdict) {
    // 20,3 / 18,7 scores 36.
    affinity::run_result_screen({"ROMEO", 20, 3}, {"GIULIETTA", 18, 7});

    EXPECT_EQ(glyphs(13, 12, 24), std::string(24, '\xDB'));
    for (int column = 12; column <= 39; ++column)
        EXPECT_EQ(attribute(13, column), BarColour) << column;
    EXPECT_EQ(glyphs(13, 36, 4), " 36 ");
    EXPECT_EQ(glyphs(13, 40, 1), " ");
    EXPECT_EQ(attribute(13, 40), ScreenColour);
    EXPECT_EQ(glyphs(13, 11, 1), " ");

    EXPECT_EQ(glyphs(10, 12, 44), "Calcolo delle affinit\x85"
                                  " tra ROMEO e GIULIETTA");
    EXPECT_EQ(glyphs(14, 12, 2), "0^");
    EXPECT_EQ(attribute(15, 13), 0x07);
    EXPECT_EQ(glyphs(18, 13, 54), std::string(Prefix) + "Devi Sforzarti di pi\x97...   ");
    EXPECT_EQ(attribute(18, 13), 0x0A);
    EXPECT_EQ(glyphs(23, 8, 65),
              "Premi F1 per uscire da questo schifo, F2 per fare un nuovo test..");
    EXPECT_EQ(attribute(23, 8), 0x1E);
    EXPECT_EQ(machine::screen().current_colour(), 0x1E);
}

TEST_F(BarMeterTest, LowAndFractionalScores) {
    // 1,4 / 1,4 scores 5: one piece at column 12, under the score's text.
    affinity::run_result_screen({"A", 1, 4}, {"B", 1, 4});
    EXPECT_EQ(glyphs(13, 12, 3), " 5 ");
    EXPECT_EQ(glyphs(13, 15, 1), " ");
    EXPECT_EQ(glyphs(18, 13, 54), std::string(Prefix) + "Veramente una Chiavica..   ");

    // 10,1 / 9.25,1 scores 27.5: blocks up to column 26, no verdict.
    bar_meter().tick = 0;
    // The text starts at the whole part of the score, column 27, which leaves 15 blocks from
    // column 12. The verdict's 54 cells must be blank and in the screen's colour, with nothing
    // left from the first run.
    affinity::run_result_screen({"A", 10, 1}, {"B", 9.25f, 1});
    EXPECT_EQ(glyphs(13, 12, 15), std::string(15, '\xDB'));
    EXPECT_EQ(glyphs(13, 27, 6), " 27.5 ");
    EXPECT_EQ(glyphs(18, 13, 54), std::string(54, ' '));
    EXPECT_EQ(attribute(18, 13), ScreenColour);
}

// Both runs have to stay in one test, since SetUp would give a second test a new meter.
TEST_F(BarMeterTest, TheTickCarriesOverFromOneTestToTheNext) {
    affinity::run_result_screen({"A", 20, 3}, {"B", 18, 7}); // 36: 99,999 passes
    EXPECT_EQ(bar_meter().tick, 3999);
    affinity::run_result_screen({"A", 1, 4}, {"B", 1, 4}); // 5: one pass, from 3999
    EXPECT_EQ(bar_meter().tick, 0) << "a tick reset at the start of the test would leave 1";
}

// Stands in for the program's handlers, which leave the bar for good.
struct LeftTheBar {
    // The tick at the moment the F2 handler ran, to compare with tick_at_f2.
    float tick;
};
int polls_before_f2 = 0;
// Stays at -1 until F2 has been pressed; real ticks are never negative.
float tick_at_f2 = -1;

// F1 counts the polls: pressed again each time it is served, it runs at
// every poll, and after enough of them presses F2 in the middle of the bar.
void count_polls_then_press_f2() {
    if (--polls_before_f2 > 0) {
        machine::intercept_key_press(1);
        return;
    }
    tick_at_f2 = bar_meter().tick;
    machine::intercept_key_press(2);
}

// Throwing unwinds out of run_bar_animation, so the bar cannot continue after the handler.
void leave_the_bar() {
    throw LeftTheBar{bar_meter().tick};
}

TEST_F(BarMeterTest, AKeyPressedDuringTheBarIsServedWithinOnePass) {
    machine::reset_key_traps();
    for (const int key : {1, 2})
        machine::enable_key_trap(key);
    machine::set_key_handler(1, count_polls_then_press_f2);
    machine::set_key_handler(2, leave_the_bar);
    polls_before_f2 = 100'000; // thousands of passes into the longest bar
    machine::intercept_key_press(1);
    try {
        affinity::run_bar_animation(60);
        ADD_FAILURE() << "the bar ran to its end";
    } catch (const LeftTheBar& left) {
        ASSERT_GE(tick_at_f2, 0);
        // The tick counts passes, from 0 to 3999 on each column.
        const float passes = std::fmod(left.tick - tick_at_f2 + 4000, 4000);
        EXPECT_LE(passes, 1) << "pressed at tick " << tick_at_f2 << ", served at " << left.tick;
    }
    machine::reset_key_traps();
}

// The first name starts at column 39, so 42 columns remain up to column 80. Row 10 must show no
// part of the name, and row 11 holds its 43 letters plus the four characters of " e B".
TEST_F(BarMeterTest, LongNameMovesToTheNextRowWhole) {
    const std::string long_name(43, 'N'); // one more than the 42 columns left on row 10
    affinity::run_result_screen({long_name, 20, 3}, {"B", 18, 7});
    EXPECT_EQ(glyphs(10, 39, 42), std::string(42, ' '));
    EXPECT_EQ(attribute(10, 39), ScreenColour);
    EXPECT_EQ(glyphs(11, 1, 47), long_name + " e B");
}

} // namespace
