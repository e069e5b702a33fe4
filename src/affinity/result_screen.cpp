// The result screen. The bar's pace is its number of passes, 4000 per
// column, each seven steps of the PC's time.
#include "affinity/result_screen.h"

#include "affinity/affinity_score.h"
#include "affinity/program_step.h"
#include "affinity/screen_colours.h"
#include "affinity/texts.h"
#include "machine/call_site.h"
#include "machine/number_text.h"
#include "machine/program_arithmetic.h"
#include "machine/text_screen.h"

namespace affinity {
namespace {

// The places of this file's run-time errors read 40000 and up.
const machine::ProgramUnit this_unit{4};

using machine::checked_equal;
using machine::checked_greater;
using machine::checked_less;
using machine::checked_store;

constexpr std::string_view NamesLineStart = "Calcolo delle affinit\x85"
                                            " tra ";
constexpr std::string_view NamesLineJoin = " e ";
constexpr std::string_view Scale = "0^^^^^^^^^1o^^^^^^^^2o^^^^^^^^^^3o^^^^^^^^^4o^^^^^^^^^50";
static_assert(Scale.size() == 56);
constexpr std::string_view ScaleStrip = "                                                      ";
static_assert(ScaleStrip.size() == 54);
constexpr std::string_view BarPiece = "\xDB\xBA"; // a full block and its end mark
constexpr std::string_view ClosingLine =
    "Premi F1 per uscire da questo schifo, F2 per fare un nuovo test..";

constexpr int TitleRow = 1;
constexpr int NamesRow = 10;
constexpr int BarRow = 13;
constexpr int ScaleRow = 14;
constexpr int StripRow = 15;
constexpr int VerdictRow = 18;
constexpr int ClosingRow = 23;
constexpr int FirstColumn = 1;
constexpr int NamesColumn = 12;
constexpr int ScaleColumn = 12; // the scale's 0 stands under the bar's start
constexpr int StripColumn = 13;
constexpr int VerdictColumn = 13;
constexpr int ClosingColumn = 8;
constexpr float BarStartColumn = 12;
constexpr float TickOfMove = 3999;
constexpr float TicksPerColumn = 4000;

enum class VerdictTest { AtMost, OneOf, AtLeast };

// OneOf matches each whole score from `low` to `high`; the bounds of the other
// two are equal.
struct VerdictRowEntry {
    VerdictTest test;
    float low;
    float high;
    std::string_view text;
};

constexpr VerdictRowEntry VerdictTable[] = {
    {VerdictTest::AtMost, 15, 15, "Giudizio dell'Elaboratore: Veramente una Chiavica..   "},
    {VerdictTest::OneOf, 16, 16, "Giudizio dell'Elaboratore: Hai presente lo Schifo?    "},
    {VerdictTest::OneOf, 17, 17, "Giudizio dell'Elaboratore: A livello di Fantascienza.."},
    {VerdictTest::OneOf, 18, 18, "Giudizio dell'Elaboratore: Nemmeno se la paghi...     "},
    {VerdictTest::OneOf, 19, 19, "Giudizio dell'Elaboratore: Male, Male...              "},
    {VerdictTest::OneOf, 20, 20, "Giudizio dell'Elaboratore: La vedo brutta...          "},
    {VerdictTest::OneOf, 21, 21, "Giudizio dell'Elaboratore: Non ci siamo per niente... "},
    {VerdictTest::OneOf, 22, 22, "Giudizio dell'Elaboratore: Manco se piangi in Cinese.."},
    {VerdictTest::OneOf, 23, 23, "Giudizio dell'Elaboratore: Speranze sottili sottili..."},
    {VerdictTest::OneOf, 24, 24, "Giudizio dell'Elaboratore: Pensato mai di suicidarti? "},
    {VerdictTest::OneOf, 25, 25, "Giudizio dell'Elaboratore: Non ci siamo...            "},
    {VerdictTest::OneOf, 26, 26, "Giudizio dell'Elaboratore: Niente di Buono...         "},
    {VerdictTest::OneOf, 27, 27,
     "Giudizio dell'Elaboratore: Qualche cosa buona c'\x8A"
     "...  "},
    {VerdictTest::OneOf, 28, 28, "Giudizio dell'Elaboratore: Insistendo forse...        "},
    {VerdictTest::OneOf, 29, 29,
     "Giudizio dell'Elaboratore: Non sar\x85"
     " una cosa facile..."},
    {VerdictTest::OneOf, 30, 30, "Giudizio dell'Elaboratore: Ce la puoi fare...         "},
    {VerdictTest::OneOf, 31, 31, "Giudizio dell'Elaboratore: Insisti...                 "},
    {VerdictTest::OneOf, 32, 32,
     "Giudizio dell'Elaboratore: Hai qualche possibilit\x85"
     "... "},
    {VerdictTest::OneOf, 33, 33, "Giudizio dell'Elaboratore: Fatti coraggio...          "},
    {VerdictTest::OneOf, 34, 34,
     "Giudizio dell'Elaboratore: Impegnati di pi\x97"
     "...        "},
    {VerdictTest::OneOf, 35, 35,
     "Giudizio dell'Elaboratore: Non \x8A"
     " poi cos\x8D"
     " drammatico.."},
    {VerdictTest::OneOf, 36, 36,
     "Giudizio dell'Elaboratore: Devi Sforzarti di pi\x97"
     "...   "},
    {VerdictTest::OneOf, 37, 37, "Giudizio dell'Elaboratore: Usa La Forza...            "},
    {VerdictTest::OneOf, 38, 38,
     "Giudizio dell'Elaboratore: Vabb\x8A"
     " dai...               "},
    {VerdictTest::OneOf, 39, 39,
     "Giudizio dell'Elaboratore: Si pu\x95"
     " fare... ma sar\x85"
     " dura"},
    {VerdictTest::OneOf, 40, 40, "Giudizio dell'Elaboratore: Magari una Storia ci esce.."},
    {VerdictTest::OneOf, 41, 41, "Giudizio dell'Elaboratore: Ci siamo quasi dai...      "},
    {VerdictTest::OneOf, 42, 42,
     "Giudizio dell'Elaboratore: Si pu\x95"
     " fare...             "},
    {VerdictTest::OneOf, 43, 44,
     "Giudizio dell'Elaboratore: Buone Possibilit\x85"
     "          "},
    {VerdictTest::OneOf, 45, 47, "Giudizio dell'Elaboratore: Buone Prospettive...       "},
    {VerdictTest::OneOf, 48, 48, "Giudizio dell'Elaboratore: CiDaiCheCiDaiCheCiDai..    "},
    {VerdictTest::OneOf, 49, 49, "Giudizio dell'Elaboratore: Scass'tutt'cos'...         "},
    {VerdictTest::AtLeast, 50, 50, "Giudizio dell'Elaboratore: VAIVAIVAIVAI!!!!!!!!!      "},
};
static_assert(std::size(VerdictTable) == 33);
static_assert([] {
    for (const auto& row : VerdictTable)
        if (row.text.size() != 54) return false;
    return true;
}());

bool row_matches(const VerdictRowEntry& row, float score) {
    switch (row.test) {
    case VerdictTest::AtMost: return !checked_greater(score, row.low);
    case VerdictTest::AtLeast: return !checked_less(score, row.low);
    case VerdictTest::OneOf: break;
    }
    bool matched = false;
    for (float value = row.low; value <= row.high; ++value)
        if (checked_equal(score, value)) matched = true;
    return matched;
}

// The bar's columns are whole and positive; rounding half up by hand keeps
// the maths library, for this alone, out of the program's start-up.
std::int16_t column_of(float column) {
    return static_cast<std::int16_t>(column + 0.5f);
}

// A line printed at a given place: the cursor move and the line, two steps.
void print_line_at(int row, int column, std::string_view text,
                   machine::CallSite at = machine::CallSite::current()) {
    step([row, column] { machine::move_cursor(row, column); }, at);
    print_line(text, at);
}

void draw_static_texts(const PersonEntry& him, const PersonEntry& her) {
    step([] { machine::set_colour(ResultBackground); });
    step([] { machine::clear_screen(); });
    step([] { machine::set_colour(TitleText); });
    print_line_at(TitleRow, FirstColumn, ProgramTitleLine);
    step([] { machine::set_colour(ResultBackground); });
    step([] { machine::move_cursor(NamesRow, NamesColumn); });
    // One printed line of four items: each name obeys the fit rule on its own.
    step([&him, &her] {
        machine::print_text(NamesLineStart);
        machine::print_text(him.name);
        machine::print_text(NamesLineJoin);
        machine::print_text(her.name);
        machine::end_line();
    });
}

void reset_bar() {
    BarMeter& bar = bar_meter();
    step([&bar] { bar.shown_column = checked_store(BarStartColumn); });
    step([&bar] { bar.target_column = checked_store(BarStartColumn); });
}

void draw_scale() {
    step([] { machine::set_colour(ScaleText); });
    print_line_at(ScaleRow, ScaleColumn, Scale);
    print_line_at(StripRow, StripColumn, ScaleStrip);
}

void print_score(float score) {
    step([] { machine::move_cursor(BarRow, column_of(bar_meter().shown_column)); });
    step([score] {
        machine::print_number(score);
        machine::end_line();
    });
}

void print_verdict(float score) {
    step([] { machine::set_colour(VerdictText); });
    if (const auto verdict = verdict_for(score)) print_line_at(VerdictRow, VerdictColumn, *verdict);
}

void print_closing_line() {
    step([] { machine::set_colour(Banner); });
    print_line_at(ClosingRow, ClosingColumn, ClosingLine);
}

} // namespace

BarMeter& bar_meter() {
    static BarMeter bar;
    return bar;
}

std::optional<std::string_view> verdict_for(float score) {
    // Every row is its own test; the rows do not overlap, so at most one matches.
    std::optional<std::string_view> verdict;
    for (const auto& row : VerdictTable)
        step([&] {
            if (row_matches(row, score)) verdict = row.text;
        });
    return verdict;
}

namespace {

// The passes hold nothing that needs undoing when a served key leaves them,
// so their calls need no clean-up on the way out. In the WebAssembly build a
// call that does goes through a JavaScript trampoline.
[[gnu::noinline]] std::int64_t run_passes(float score) {
    BarMeter& bar = bar_meter();
    std::int64_t passes = 0;
    for (;;) {
        step([&bar] { machine::move_cursor(BarRow, column_of(bar.shown_column)); });
        print_line(BarPiece);
        step([&bar] { bar.tick = checked_store(machine::arith_add(bar.tick, 1)); });
        step([&bar] { bar.shown_column = checked_store(bar.target_column); });
        step([&bar] {
            if (checked_equal(bar.tick, TickOfMove))
                bar.target_column = checked_store(machine::arith_add(bar.target_column, 1));
        });
        step([&bar] {
            if (checked_equal(bar.tick, TicksPerColumn)) bar.tick = checked_store(0);
        });
        ++passes;
        // The loop goes on while the score is at least the target.
        const bool reached = step([&] { return checked_less(score, bar.target_column); });
        if (reached) return passes;
    }
}

} // namespace

std::int64_t run_bar_animation(float score) {
    return run_passes(score);
}

void run_result_screen(const PersonEntry& him, const PersonEntry& her) {
    draw_static_texts(him, her);
    reset_bar();
    draw_scale();
    step([] { machine::set_colour(BarColours); }); // for the bar and the score
    const float score = step([&him, &her] { return compute_affinity_score(him, her); });
    run_bar_animation(score);
    print_score(score);
    print_verdict(score);
    print_closing_line();
}

} // namespace affinity
