// The bar loop is the program's hottest code: 4000 passes per column, each a
// screen write and a dozen key polls. These run the real loop on the screen
// model alone (no terminal is taken over, so no frame goes out).
#include "affinity/program_step.h"
#include "affinity/result_screen.h"
#include "machine/key_traps.h"
#include "machine/text_screen.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// The state a result screen leaves the bar in before it animates, with both
// keys armed as they are during a test.
void prepare_bar() {
    static const bool once = [] {
        // No pass is paced: benchmarks_main.cpp turns pacing off for all.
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

// The same 3999 passes, each run straight after a sleep of one column's
// time, as the paced bar runs them: what a core that has just woken costs.
// The sleep itself is not timed.
void BM_BarPassAfterASleep(benchmark::State& state) {
    std::int64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(51'000));
        prepare_bar();
        state.ResumeTiming();
        passes += affinity::run_bar_animation(12);
    }
    state.counters["time_per_pass"] = benchmark::Counter(
        static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One paced bar's worth of columns.
BENCHMARK(BM_BarPassAfterASleep)->Iterations(49);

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

// The same passes written in plain floats, with the same grid writes, the
// same steps and a poll and a step counted after each: the yardstick for
// what the extended arithmetic costs the bar.
std::int64_t run_passes_in_plain_floats(float score) {
    using affinity::step;
    constexpr int BarRow = 13;
    affinity::BarMeter& bar = affinity::bar_meter();
    const auto column_of = [](float column) { return static_cast<std::int16_t>(column + 0.5f); };
    std::int64_t passes = 0;
    for (;;) {
        step([&] { machine::move_cursor(BarRow, column_of(bar.shown_column)); });
        affinity::print_line("\xDB\xBA");
        step([&bar] { bar.tick = bar.tick + 1; });
        step([&bar] { bar.shown_column = bar.target_column; });
        step([&bar] {
            if (bar.tick == 3999) bar.target_column = bar.target_column + 1;
        });
        step([&bar] {
            if (bar.tick == 4000) bar.tick = 0;
        });
        ++passes;
        if (step([&] { return score < bar.target_column; })) return passes;
    }
}

void BM_BarOfSixtyInPlainFloats(benchmark::State& state) {
    std::int64_t passes = 0;
    for (auto _ : state) {
        prepare_bar();
        passes = run_passes_in_plain_floats(60);
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes));
}
BENCHMARK(BM_BarOfSixtyInPlainFloats)->Unit(benchmark::kMillisecond);

} // namespace
