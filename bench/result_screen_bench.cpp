// The bar loop is the program's hottest code: 4000 passes per column, each a
// screen write and a dozen key polls. These run the real loop on the screen
// model alone (no terminal is taken over, so no frame goes out).
#include "affinity/result_screen.h"
#include "machine/key_traps.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

// The state a result screen leaves the bar in before it animates, with both
// keys armed as they are during a test.
void prepare_bar() {
    static const bool once = [] {
        // The pacer must not sleep here.
        machine::pace_runs(false);
        machine::reset_key_traps();
        machine::enable_key_trap(1);
        machine::enable_key_trap(2);
        machine::set_colour(5, 15);
        return true;
    }();
    (void)once;
    affinity::BarMeter& bar = affinity::bar_meter();
    bar.shown_column = 12;
    bar.target_column = 12;
    bar.tick = 0;
}

// A score of 12 stops the loop when the target first moves: 3999 passes that
// stay on one column, so the time per pass is the loop's own.
void BM_BarPass(benchmark::State& state) {
    std::int64_t passes = 0;
    for (auto _ : state) {
        prepare_bar();
        passes += affinity::run_bar_animation(12);
    }
    state.counters["passes"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
    state.counters["time_per_pass"] = benchmark::Counter(
        static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BarPass);

// The whole bar of a score of 60, pacing off: the floor under the bar's
// 2.5 seconds on the wall clock.
void BM_BarOfSixty(benchmark::State& state) {
    std::int64_t passes = 0;
    for (auto _ : state) {
        prepare_bar();
        passes = affinity::run_bar_animation(60);
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes));
}
BENCHMARK(BM_BarOfSixty)->Unit(benchmark::kMillisecond);

} // namespace
