// The PC's time on a clock of the test's own: when a run sleeps, for which
// moments, and when the screen between two waits may show. The clock moves
// only as the machine reads it and as the run sleeps, so every figure here
// is exact.
#include "affinity/result_screen.h"
#include "machine/host_hooks.h"
#include "machine/step.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int StepsPerPass = 7;
constexpr std::int64_t ReadNs = 2'000; // the program runs far ahead of the PC

struct Sleep {
    std::int64_t moment;
    std::int64_t asked_at;
    bool closing_line_drawn; // what a frame at the sleep's end would show
};

bool closing_line_drawn() {
    return machine::screen().cell(23, 8).glyph == 'P' && machine::screen().cell(23, 9).glyph == 'r';
}

std::int64_t now = 1'000'000'000;
std::vector<Sleep> sleeps;
// The process does not run for this long during the sleep numbered
// `not_run_in_sleep`, and is not told: its clock jumps.
std::size_t not_run_in_sleep = 0;
std::int64_t not_run_ns = 0;
int offers = 0; // the screen offered to the host as it stands, unpaced
int reads = 0;  // of the clock

void nothing() {}
void no_wait(std::uint32_t) {}
void sleep_until(std::int64_t moment) {
    sleeps.push_back({moment, now, closing_line_drawn()});
    now = std::max(now, moment);
    if (sleeps.size() == not_run_in_sleep) now += not_run_ns;
}
// A host that can always show a paced run's drawing at its moment.
bool at_rest(std::int64_t due) {
    if (due == machine::Unpaced) {
        ++offers;
        return false;
    }
    sleep_until(due);
    return true;
}
std::int64_t clock_now() {
    ++reads;
    const std::int64_t read = now;
    now += ReadNs;
    return read;
}
void end(int, std::string_view) {
    std::abort();
}

class PacedRun : public testing::Test {
  protected:
    void SetUp() override {
        machine::pace_runs(true);
        not_run_ns = 0;
        machine::install_host_hooks(
            {at_rest, nothing, no_wait, sleep_until, clock_now, nothing, end});
        affinity::bar_meter() = affinity::BarMeter{};
        machine::clear_screen();
        begin();
    }

    // The run before ends, with whatever it sleeps; the run under test starts.
    void begin() {
        wait();
        sleeps.clear();
        offers = 0;
        reads = 0;
        start = now;
        wait();
    }

    static void wait() { machine::wait_for_event(machine::event_count()); }

    // When step number `step` of the run under test begins on the PC.
    std::int64_t moment(std::int64_t step) const {
        return start + step * 1'000'000'000 / machine::StepsPerSecond;
    }

    // The sleeps that had to wait: a moment already passed costs no wake.
    static std::vector<std::int64_t> waited_for() {
        std::vector<std::int64_t> moments;
        for (const Sleep& sleep : sleeps)
            if (sleep.moment > sleep.asked_at) moments.push_back(sleep.moment);
        return moments;
    }

    static void steps(int count) {
        for (int i = 0; i < count; ++i)
            machine::step_done();
    }

    std::int64_t start = 0;
};

// The pass that draws a new column is its second step, after the cursor's move.
std::int64_t drawing_step_of_pass(std::int64_t pass) {
    return StepsPerPass * (pass - 1) + 1;
}

// A score of 60: 49 columns, drawn from 12 to 60, and the end of the bar.
// The first column shows at once; every later one is one sleep, until the
// moment of the pass that draws it, and the bar ends at its last pass's
// end, 2.5 s after it began, when the program next waits.
TEST_F(PacedRun, OneSleepPerColumnStepEvenlySpaced) {
    ASSERT_EQ(affinity::run_bar_animation(60), 195'999);
    wait();
    std::vector<std::int64_t> expected;
    for (int column = 1; column < 49; ++column)
        expected.push_back(moment(drawing_step_of_pass(column * 4000 + 1)));
    expected.push_back(moment(195'999 * StepsPerPass));
    EXPECT_EQ(waited_for(), expected);
    EXPECT_GE(now, start + 2'499'980'000);
    EXPECT_LE(now, start + 2'500'000'000);
}

// A check reads the clock only where the run may sleep: after a sleep, when
// it offers a drawing, and once it may be a whole lead ahead of the last
// reading. The bar's columns are closer than that: a few reads a column.
TEST_F(PacedRun, TheBarReadsTheClockAFewTimesAColumn) {
    ASSERT_EQ(affinity::run_bar_animation(60), 195'999);
    EXPECT_LE(reads, 3 * 49);
    // A run that draws nothing still sleeps at its lead: once it may be a
    // lead ahead of its last reading, it reads again.
    begin();
    steps(400 * machine::StepsPerCheck); // 327 ms of the PC's time
    EXPECT_GE(sleeps.size(), 4u);
    EXPECT_LE(reads, 4 * static_cast<int>(sleeps.size()));
}

// A process that did not run for 2 s mid-bar, and was not told: the bar
// goes on from the column it stood at, each later column a column's time
// after the last, instead of racing to make up the time.
TEST_F(PacedRun, AfterTimeTheProcessDidNotRunTheBarGoesOnAtItsOwnPace) {
    constexpr std::size_t StoodAt = 20; // the sleep for the 20th column of 49
    not_run_in_sleep = StoodAt;
    not_run_ns = 2'000'000'000;
    ASSERT_EQ(affinity::run_bar_animation(60), 195'999);
    wait();
    const std::vector<std::int64_t> moments = waited_for();
    ASSERT_EQ(moments.size(), 49u) << "columns came at once after the stop";
    const std::int64_t column_ns = moment(4000 * StepsPerPass) - moment(0);
    for (std::size_t i = StoodAt + 1; i + 1 < moments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(moments[i] - moments[i - 1], column_ns, 1);
    }
    // Later by the time it did not run, less the few checks it had got
    // ahead of its moment when it stopped.
    const std::int64_t ahead_ns = moment(3 * machine::StepsPerCheck) - moment(0);
    EXPECT_GE(now, start + 2'500'000'000 + not_run_ns - ahead_ns);
}

// A tick carried over from the last test moves the steps, never their
// spacing: left at 3999, the first column lasts one column and a pass.
TEST_F(PacedRun, CarriedOverTickShiftsTheStepsOnly) {
    affinity::bar_meter().tick = 3999;
    ASSERT_EQ(affinity::run_bar_animation(14), 12'000);
    wait();
    const std::vector<std::int64_t> expected = {moment(drawing_step_of_pass(4002)),
                                                moment(drawing_step_of_pass(8002)),
                                                moment(12'000 * StepsPerPass)};
    EXPECT_EQ(waited_for(), expected);
}

// Between two waits a drawing shows only once a whole check's steps have
// drawn nothing more, paced or not; the latest steps' drawing (a line that
// invites keys not armed yet) waits for the wait.
TEST_F(PacedRun, ADrawingShowsOnlyAtRestOrAtTheWait) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "as fast as it goes" : "paced");
        machine::pace_runs(!fast);
        begin();
        const int drawn_at = machine::StepsPerCheck - 8;
        steps(drawn_at);
        machine::print_text("drawn");
        steps(8); // the first check: drawn 8 steps before it
        EXPECT_EQ(sleeps.size(), 0u);
        EXPECT_EQ(offers, 0);
        steps(machine::StepsPerCheck); // the next: at rest for a whole check
        if (fast) {
            EXPECT_EQ(offers, 1);
            EXPECT_EQ(sleeps.size(), 0u);
        } else {
            ASSERT_EQ(sleeps.size(), 1u);
            EXPECT_EQ(sleeps[0].moment, moment(drawn_at));
        }
        machine::pace_runs(true);
    }
}

// A run shorter than a check is not paced: its wait does not sleep.
TEST_F(PacedRun, AShortRunEndsWhenItEnds) {
    steps(machine::StepsPerCheck - 1);
    machine::print_text("short");
    wait();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(offers, 0);
}

// The closing line invites F1 and F2, which the program arms just before it
// waits: it shows at that wait, never before.
TEST_F(PacedRun, TheClosingLineShowsAtTheWaitThatFollowsIt) {
    affinity::run_result_screen({"ROMEO", 20, 3}, {"GIULIETTA", 18, 7});
    ASSERT_TRUE(closing_line_drawn());
    for (const Sleep& sleep : sleeps)
        EXPECT_FALSE(sleep.closing_line_drawn) << "shown before the keys it names are armed";
    wait();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_TRUE(sleeps.back().closing_line_drawn);
}

bool served = false;
void serve_with_a_wait() {
    served = true;
    machine::wait_for_event(machine::event_count());
}

// A key served in a run that got ahead of the PC's time is served at once:
// what its handler shows does not wait for the moment the run had reached.
TEST_F(PacedRun, AServedKeyStartsAFreshRun) {
    machine::reset_key_traps();
    machine::enable_key_trap(1);
    machine::set_key_handler(1, serve_with_a_wait);
    steps(50 * machine::StepsPerCheck); // 40 ms of the PC's time, in no time
    served = false;
    machine::intercept_key_press(1);
    machine::step_done();
    machine::reset_key_traps();
    ASSERT_TRUE(served);
    EXPECT_TRUE(waited_for().empty());
}

// The step that falls on a check serves a waiting key too, right after it.
TEST_F(PacedRun, AKeyIsServedAtTheStepOfACheck) {
    machine::reset_key_traps();
    machine::enable_key_trap(1);
    machine::set_key_handler(1, serve_with_a_wait);
    steps(machine::StepsPerCheck - 1);
    served = false;
    machine::intercept_key_press(1);
    machine::step_done(); // the check's step
    machine::reset_key_traps();
    EXPECT_TRUE(served);
}

} // namespace
