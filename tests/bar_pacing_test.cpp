// The paced bar on a clock of the test's own: when the passes sleep, and for
// which moments. Time moves only as the passes change the screen and as
// they sleep, so every figure here is exact.
#include "affinity/result_screen.h"
#include "machine/host_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::int64_t PassNs = 2'500'000'000 / 196'000;
constexpr std::int64_t ColumnNs = 4000 * PassNs;
constexpr std::int64_t ChangeNs = 20; // a pass makes three changes

struct Sleep {
    std::int64_t moment;
    std::int64_t asked_at;
};

std::int64_t now = 1'000'000'000;
std::vector<Sleep> sleeps;

void note_change() {
    now += ChangeNs;
}
void nothing() {}
void paced(bool) {}
bool always_free(std::int64_t) {
    return true;
}
void no_event(std::uint32_t) {
    ADD_FAILURE() << "the bar waited for an event";
}
void sleep_until(std::int64_t moment) {
    sleeps.push_back({moment, now});
    now = std::max(now, moment);
}
std::int64_t clock_now() {
    return now;
}
void end(int, std::string_view) {
    std::abort();
}

class PacedBar : public testing::Test {
  protected:
    void SetUp() override {
        unsetenv("CUPIDOMETRON_FAST");
        machine::install_host_hooks({note_change, nothing, nothing, paced, always_free, no_event,
                                     sleep_until, clock_now, nothing, end});
        affinity::bar_meter() = affinity::BarMeter{};
        sleeps.clear();
    }

    // The sleeps that had to wait: a moment already passed costs no wake.
    static std::vector<std::int64_t> waited_for() {
        std::vector<std::int64_t> moments;
        for (const Sleep& sleep : sleeps)
            if (sleep.moment > sleep.asked_at) moments.push_back(sleep.moment);
        return moments;
    }
};

// A score of 60: 49 columns, drawn from 12 to 60, and the end of the bar.
// The first column shows at once; every later one is one sleep, until the
// moment of the first pass that draws it, and the bar ends at its last
// pass's end, 2.5 s after it began.
TEST_F(PacedBar, OneSleepPerColumnStepEvenlySpaced) {
    const std::int64_t start = now;
    ASSERT_EQ(affinity::run_bar_animation(60), 195'999);
    std::vector<std::int64_t> expected;
    for (int step = 1; step < 49; ++step)
        expected.push_back(start + step * ColumnNs);
    expected.push_back(start + 195'999 * PassNs);
    EXPECT_EQ(waited_for(), expected);
    EXPECT_EQ(now, start + 195'999 * PassNs);
}

// A tick carried over from the last test moves the steps, never their
// spacing: left at 3999, the first column lasts one column and a pass.
TEST_F(PacedBar, CarriedOverTickShiftsTheStepsOnly) {
    affinity::bar_meter().tick = 3999;
    const std::int64_t start = now;
    ASSERT_EQ(affinity::run_bar_animation(14), 12'000);
    const std::vector<std::int64_t> expected = {
        start + ColumnNs + PassNs, start + 2 * ColumnNs + PassNs, start + 12'000 * PassNs};
    EXPECT_EQ(waited_for(), expected);
}

} // namespace
