#include "affinity/affinity_score.h"
#include "common/slow_build.h"
#include "machine/number_text.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

using affinity::compute_affinity_score;
using affinity::PersonEntry;

struct Case {
    float his_number, his_month, her_number, her_month;
    float score;
};

PersonEntry person(float number, float month) {
    return PersonEntry{"X", number, month};
}

float score_of(const Case& c) {
    return compute_affinity_score(person(c.his_number, c.his_month),
                                  person(c.her_number, c.her_month));
}

TEST(AffinityScore, WholeNumberCases) {
    const Case cases[] = {
        // The worked examples.
        {20, 3, 18, 7, 36},
        {10, 1, 10, 1, 35},
        {35, 12, 40, 12, 60},
        {33, 5, 12, 9, 20},
        {1, 4, 1, 4, 5},
        {100, 8, 100, 8, 60},
        // -13 and exactly 0 both become 5.
        {1, 4, 2, 12, 5},
        {1, 4, 1, 11, 5},
        // Exactly 60 stays, 61 is capped.
        {1, 6, 20, 6, 60},
        {1, 6, 21, 3, 60},
        // Month 11 changes nothing; December is -17 for him, -15 for her.
        {10, 11, 10, 11, 33},
        {10, 12, 10, 1, 17},
        {10, 1, 10, 12, 9},
        // Both numbers above 29: hers sets his to 12, replacing what the cut by
        // half the score made of it.
        {30, 12, 30, 12, 40},
        // Each threshold from both sides: 15 is not "below 15", 19 is not
        // "above 19", 29 is not "above 29".
        {10, 11, 14, 11, 41},
        {10, 11, 15, 11, 41},
        {14, 11, 10, 11, 27},
        {15, 11, 10, 11, 26},
        {19, 11, 10, 11, 26},
        {20, 11, 10, 11, 25},
        {10, 11, 19, 11, 49},
        {10, 11, 20, 11, 52},
        // His cut takes 17 / 2 off 30, under her 25; at 29 there is no cut.
        {29, 3, 25, 6, 51},
        {30, 3, 25, 6, 57},
        // Her 30 makes his 25 a 12: below 15 instead of above 19.
        {25, 11, 29, 12, 43},
        {25, 11, 30, 12, 47},
        // Month 10 is +1 for either person.
        {10, 10, 10, 11, 24},
        {10, 11, 10, 10, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.his_number << "," << c.his_month << " / "
                                        << c.her_number << "," << c.her_month);
        EXPECT_EQ(score_of(c), c.score);
    }
}

// The rules written out plainly, for whole-number entries only, where every
// value is a whole number or a half and so exact in any format.
double change_for_month(int month) {
    switch (month) {
    case 1: return +1;
    case 2: return -1;
    case 3: return +3;
    case 4: return -5;
    case 5: return -1;
    case 6: return +4;
    case 7: return +4;
    case 8: return +4;
    case 9: return +2;
    case 10: return +1;
    default: return 0; // 11 changes nothing; 12 has rules of its own
    }
}

double rules_as_written(int his_number_entered, int his_month, int her_number, int her_month) {
    double score = 10;
    score += change_for_month(his_month);
    score += change_for_month(her_month);
    if (his_month == 12) score -= 17;
    if (her_month == 12) score -= 15;
    double his_number = his_number_entered;
    if (his_number > 29) his_number -= score / 2;
    if (her_number > 29) his_number = 12;
    score = score + 2 * her_number - 8; // the three sums: his number cancels out
    if (his_number > 19) score -= 1;
    if (her_number > 19) score += 1;
    if (her_number < 15) score += 2;
    if (his_number < 15) score += 1;
    score += her_month == his_month ? 5 : her_month > his_month ? -5 : 5;
    score += her_number == his_number ? 3 : her_number < his_number ? -3 : 3;
    if (score > 60) return 60;
    if (score <= 0) return 5;
    return score;
}

// A slow build takes her number in steps of 7, keeping the numbers beside 29.
bool her_number_taken(int number) {
    return !test_support::SlowBuild || number % 7 == 1 || (number >= 28 && number <= 31);
}

TEST(AffinityScore, EveryWholeNumberEntryFollowsTheRules) {
    int mismatches = 0;
    for (int his_number = 1; his_number <= 100; ++his_number)
        for (int his_month = 1; his_month <= 12; ++his_month)
            for (int her_number = 1; her_number <= 100; ++her_number) {
                if (!her_number_taken(her_number)) continue;
                for (int her_month = 1; her_month <= 12; ++her_month) {
                    const float score =
                        compute_affinity_score(person(float(his_number), float(his_month)),
                                               person(float(her_number), float(her_month)));
                    const double expected =
                        rules_as_written(his_number, his_month, her_number, her_month);
                    if (score != expected && ++mismatches <= 5)
                        ADD_FAILURE()
                            << his_number << "," << his_month << " / " << her_number << ","
                            << her_month << ": " << score << ", expected " << expected;
                }
            }
    EXPECT_EQ(mismatches, 0);
}

// An independent evaluation of the rules: each expression in `Wide`, each
// stored result rounded to float.
template <class Wide>
float reference_score(float his_number, float his_month, float her_number, float her_month) {
    auto store = [](Wide v) { return static_cast<float>(v); };
    auto month_change = [](float m) -> float {
        const float changes[] = {0, 1, -1, 3, -5, -1, 4, 4, 4, 2, 1};
        for (int month = 1; month <= 10; ++month)
            if (m == static_cast<float>(month)) return changes[month];
        return 0;
    };
    float score = 10;
    if (month_change(his_month) != 0) score = store(Wide(score) + Wide(month_change(his_month)));
    if (month_change(her_month) != 0) score = store(Wide(score) + Wide(month_change(her_month)));
    if (his_month == 12) score = store(Wide(score) - Wide(17));
    if (her_month == 12) score = store(Wide(score) - Wide(15));
    if (his_number > 29) his_number = store(Wide(his_number) - Wide(score) / Wide(2));
    if (her_number > 29) his_number = 12;
    score = store(Wide(his_number) + Wide(score) - Wide(10));
    score = store(Wide(her_number) + Wide(score) + Wide(2));
    score = store(Wide(her_number) + Wide(score) - Wide(his_number));
    auto add = [&](float n) { score = store(Wide(score) + Wide(n)); };
    if (his_number > 19) add(-1);
    if (her_number > 19) add(1);
    if (her_number < 15) add(2);
    if (his_number < 15) add(1);
    if (her_month == his_month) add(5);
    if (her_month > his_month) add(-5);
    if (her_month < his_month) add(5);
    if (her_number == his_number) add(3);
    if (her_number < his_number) add(-3);
    if (her_number > his_number) add(3);
    if (score > 60) score = 60;
    if (score <= 0) score = 5;
    return score;
}

std::uint32_t bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

TEST(AffinityScore, FractionalInputsAreEvaluatedInExtendedPrecision) {
    const Case c{32.71158f, 2, 5.762f, 7.6f, 0};
    const float extended = reference_score<long double>(32.71158f, 2, 5.762f, 7.6f);
    const float single = reference_score<float>(32.71158f, 2, 5.762f, 7.6f);
    ASSERT_NE(bits(extended), bits(single)) << "the case no longer tells the two apart";

    const float score = score_of(c);
    EXPECT_EQ(bits(score), bits(extended));
    EXPECT_EQ(machine::format_number(score), " 5.524001 ");
    EXPECT_EQ(machine::format_number(single), " 5.524002 ");
}

TEST(AffinityScore, FractionalCasesMatchTheExtendedEvaluation) {
    const Case cases[] = {
        {12.5f, 2.5f, 7.25f, 3, 0},
        {33.3f, 5, 12.1f, 9, 0},
        {99.99f, 12, 0.5f, 12, 0},
        {29.5f, 4, 29.25f, 4, 0},
        {0.1f, 1, 0.2f, 1, 0},
        {47.77f, 6, 31.3f, 11.9f, 0},
        {30.000002f, 3, 19.5f, 0.5f, 0},
        {19.1f, 12, 14.9f, 11, 0},
        // Scores of 59.5 and 0.5: neither the cap nor the floor touches them.
        {10, 3, 25.25f, 6, 0},
        {20, 1, 4.75f, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.his_number << "," << c.his_month << " / "
                                        << c.her_number << "," << c.her_month);
        EXPECT_EQ(bits(score_of(c)), bits(reference_score<long double>(c.his_number, c.his_month,
                                                                       c.her_number, c.her_month)));
    }
}

TEST(AffinityScore, FractionalMonthMatchesNoMonthButIsCompared) {
    // 2.5 is no month of the table, but counts as later than 2.
    EXPECT_EQ(score_of({10, 2, 10, 2.5f, 0}), 10 - 1 + 20 - 8 + 2 + 1 - 5 + 3);
}

} // namespace
