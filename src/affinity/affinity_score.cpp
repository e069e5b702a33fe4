// The score rules, applied in a fixed order, each on the results of the ones
// before it. Every expression runs in the 80-bit format and is rounded to
// single precision only when stored, so intermediate sums never lose digits.
#include "affinity/affinity_score.h"

#include "affinity/program_step.h"
#include "machine/call_site.h"
#include "machine/program_arithmetic.h"

namespace affinity {
namespace {

// The places of this file's run-time errors read 30000 and up.
const machine::ProgramUnit this_unit{3};

using machine::arith_add;
using machine::arith_div;
using machine::arith_sub;
using machine::CallSite;
using machine::checked_equal;
using machine::checked_greater;
using machine::checked_less;
using machine::checked_store;

struct MonthChange {
    float month;
    float change;
};

// Month 11 changes nothing, so it has no entry.
constexpr MonthChange MonthTable[] = {
    {1, 1}, {2, -1}, {3, 3}, {4, -5}, {5, -1}, {6, 4}, {7, 4}, {8, 4}, {9, 2}, {10, 1},
};

// Working values of one computation.
struct ScoreWork {
    float score = 0;
    float his_number = 0;
    float her_number = 0;
    float his_month = 0;
    float her_month = 0;
};

void change_score(ScoreWork& w, float change, CallSite at = CallSite::current()) {
    w.score = checked_store(arith_add(w.score, change), at);
}

// A test and the change it makes when it holds are one step together.
void change_score_if(ScoreWork& w, bool holds, float change, CallSite at = CallSite::current()) {
    step(
        [&] {
            if (holds) change_score(w, change, at);
        },
        at);
}

void apply_month_table(ScoreWork& w, float month, CallSite at = CallSite::current()) {
    for (const auto& entry : MonthTable)
        change_score_if(w, checked_equal(month, entry.month, at), entry.change, at);
}

} // namespace

float compute_affinity_score(const PersonEntry& him, const PersonEntry& her) {
    ScoreWork w;
    w.his_number = him.letter_number;
    w.her_number = her.letter_number;
    w.his_month = him.birth_month;
    w.her_month = her.birth_month;

    step([&] { w.score = checked_store(10); }); // every test starts from 10

    // His month first, then hers; a month matching no table entry adds nothing.
    apply_month_table(w, w.his_month);
    apply_month_table(w, w.her_month);

    // December costs him more than her.
    change_score_if(w, checked_equal(w.his_month, 12), -17);
    change_score_if(w, checked_equal(w.her_month, 12), -15);

    // A large number of his is cut by half the score so far; a large number
    // of hers sets his number, not hers, to 12 on purpose, and wins over the
    // cut because it comes after it.
    step([&] {
        if (checked_greater(w.his_number, 29))
            w.his_number = checked_store(arith_sub(w.his_number, arith_div(w.score, 2)));
    });
    step([&] {
        if (checked_greater(w.her_number, 29)) w.his_number = checked_store(12);
    });

    // Together these three add twice her number and take off 8: his number
    // cancels out and counts only in the comparisons that follow.
    step([&] { w.score = checked_store(arith_sub(arith_add(w.his_number, w.score), 10)); });
    step([&] { w.score = checked_store(arith_add(arith_add(w.her_number, w.score), 2)); });
    step([&] {
        w.score = checked_store(arith_sub(arith_add(w.her_number, w.score), w.his_number));
    });

    change_score_if(w, checked_greater(w.his_number, 19), -1);
    change_score_if(w, checked_greater(w.her_number, 19), 1);
    change_score_if(w, checked_less(w.her_number, 15), 2);
    change_score_if(w, checked_less(w.his_number, 15), 1);

    // The months, then the numbers, compared as three separate tests each
    // rather than an if-else chain: every test is its own step.
    change_score_if(w, checked_equal(w.her_month, w.his_month), 5);
    change_score_if(w, checked_greater(w.her_month, w.his_month), -5);
    change_score_if(w, checked_less(w.her_month, w.his_month), 5);
    change_score_if(w, checked_equal(w.her_number, w.his_number), 3);
    change_score_if(w, checked_less(w.her_number, w.his_number), -3);
    change_score_if(w, checked_greater(w.her_number, w.his_number), 3);

    // Capped at 60; a score of 0 or less becomes 5, with "below" and "equal"
    // tested one after the other.
    step([&] {
        if (checked_greater(w.score, 60)) w.score = checked_store(60);
    });
    step([&] {
        const bool below = checked_less(w.score, 0);
        const bool zero = checked_equal(w.score, 0);
        if (below || zero) w.score = checked_store(5);
    });

    return w.score;
}

} // namespace affinity
