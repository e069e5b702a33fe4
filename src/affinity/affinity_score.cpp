// The score rules. Every expression runs in the 80-bit format and is rounded
// to single precision only when stored, exactly as the program always did.
#include "affinity/affinity_score.h"

#include "console/call_site.h"
#include "console/key_traps.h"
#include "console/program_arithmetic.h"

namespace affinity {
namespace {

using console::arith_add;
using console::arith_div;
using console::arith_sub;
using console::CallSite;
using console::checked_equal;
using console::checked_greater;
using console::checked_less;
using console::checked_store;
using console::poll_key_traps;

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

void apply_month_table(ScoreWork& w, float month, CallSite at = CallSite::current()) {
    for (const auto& entry : MonthTable) {
        if (checked_equal(month, entry.month, at)) change_score(w, entry.change, at);
        poll_key_traps();
    }
}

} // namespace

float compute_affinity_score(const PersonEntry& him, const PersonEntry& her) {
    ScoreWork w;
    w.his_number = him.letter_number;
    w.her_number = her.letter_number;
    w.his_month = him.birth_month;
    w.her_month = her.birth_month;

    w.score = checked_store(10); // rule 1
    poll_key_traps();

    apply_month_table(w, w.his_month); // rule 2
    apply_month_table(w, w.her_month);

    if (checked_equal(w.his_month, 12)) change_score(w, -17); // rule 3
    poll_key_traps();
    if (checked_equal(w.her_month, 12)) change_score(w, -15); // rule 4
    poll_key_traps();

    if (checked_greater(w.his_number, 29)) { // rule 5
        w.his_number = checked_store(arith_sub(w.his_number, arith_div(w.score, 2)));
    }
    poll_key_traps();
    if (checked_greater(w.her_number, 29)) { // rule 6: his number, not hers
        w.his_number = checked_store(12);
    }
    poll_key_traps();

    w.score = checked_store(arith_sub(arith_add(w.his_number, w.score), 10)); // rule 7
    poll_key_traps();
    w.score = checked_store(arith_add(arith_add(w.her_number, w.score), 2)); // rule 8
    poll_key_traps();
    w.score = checked_store(arith_sub(arith_add(w.her_number, w.score), w.his_number)); // rule 9
    poll_key_traps();

    if (checked_greater(w.his_number, 19)) change_score(w, -1); // rule 10
    poll_key_traps();
    if (checked_greater(w.her_number, 19)) change_score(w, 1); // rule 11
    poll_key_traps();
    if (checked_less(w.her_number, 15)) change_score(w, 2); // rule 12
    poll_key_traps();
    if (checked_less(w.his_number, 15)) change_score(w, 1); // rule 13
    poll_key_traps();

    // Rules 14 to 19 are independent tests, not an if-else chain.
    if (checked_equal(w.her_month, w.his_month)) change_score(w, 5);
    poll_key_traps();
    if (checked_greater(w.her_month, w.his_month)) change_score(w, -5);
    poll_key_traps();
    if (checked_less(w.her_month, w.his_month)) change_score(w, 5);
    poll_key_traps();
    if (checked_equal(w.her_number, w.his_number)) change_score(w, 3);
    poll_key_traps();
    if (checked_less(w.her_number, w.his_number)) change_score(w, -3);
    poll_key_traps();
    if (checked_greater(w.her_number, w.his_number)) change_score(w, 3);
    poll_key_traps();

    if (checked_greater(w.score, 60)) { // rule 20
        w.score = checked_store(60);
    }
    poll_key_traps();
    const bool below = checked_less(w.score, 0); // rule 21: "< 0 or = 0", both tested
    const bool zero = checked_equal(w.score, 0);
    if (below || zero) {
        w.score = checked_store(5);
    }
    poll_key_traps();

    return w.score;
}

} // namespace affinity
