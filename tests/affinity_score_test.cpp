#include "affinity/affinity_score.h"
#include "console/number_text.h"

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.his_number << "," << c.his_month << " / "
                                        << c.her_number << "," << c.her_month);
        EXPECT_EQ(score_of(c), c.score);
    }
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
    EXPECT_EQ(console::format_number(score), " 5.524001 ");
    EXPECT_EQ(console::format_number(single), " 5.524002 ");
}

TEST(AffinityScore, FractionalCasesMatchTheExtendedEvaluation) {
    const Case cases[] = {
        {12.5f, 2.5f, 7.25f, 3, 0},      {33.3f, 5, 12.1f, 9, 0},   {99.99f, 12, 0.5f, 12, 0},
        {29.5f, 4, 29.25f, 4, 0},        {0.1f, 1, 0.2f, 1, 0},     {47.77f, 6, 31.3f, 11.9f, 0},
        {30.000002f, 3, 19.5f, 0.5f, 0}, {19.1f, 12, 14.9f, 11, 0},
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
