// The arithmetic of one pass of the bar (one add, two stores to single
// precision, two equality tests, one less-than), a column of 4000 passes at
// a time, three ways: through the program's checked steps, through the full
// software steps with their faults looked at after each, and, on x86, on
// the processor's own 80-bit unit with its fault flags read once a pass.
// The bar's state is in memory, as the program's is, so nothing folds away.
#include "machine/extended_real.h"
#include "machine/program_arithmetic.h"

#include <benchmark/benchmark.h>
#include <cfloat>
#include <cstdint>

namespace {

constexpr int PassesPerColumn = 4000;

struct Bar {
    float shown_column = 12;
    float target_column = 12;
    float tick = 0;
};

// Runs one column of passes with `pass` and counts them in the benchmark's rate.
template <typename Pass>
void run_columns(benchmark::State& state, Pass pass) {
    Bar bar;
    const float score = 100; // never reached: every pass runs its whole test
    std::int64_t passes = 0;
    for (auto _ : state) {
        bar = Bar{};
        for (int i = 0; i < PassesPerColumn; ++i) {
            benchmark::DoNotOptimize(bar);
            if (pass(bar, score)) break;
        }
        passes += PassesPerColumn;
    }
    state.counters["time_per_pass"] = benchmark::Counter(
        static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PassArithmetic(benchmark::State& state) {
    using namespace machine;
    run_columns(state, [](Bar& bar, float score) {
        bar.tick = checked_store(arith_add(bar.tick, 1));
        bar.shown_column = checked_store(bar.target_column);
        if (checked_equal(bar.tick, 3999))
            bar.target_column = checked_store(arith_add(bar.target_column, 1));
        if (checked_equal(bar.tick, 4000)) bar.tick = checked_store(0);
        return checked_less(score, bar.target_column);
    });
}
BENCHMARK(BM_PassArithmetic);

// The same on the full steps alone, each one's faults looked at after it:
// what the common case inline saves.
void BM_PassArithmeticFullSteps(benchmark::State& state) {
    using namespace machine;
    run_columns(state, [](Bar& bar, float score) {
        ExtendedFaults faults;
        const auto look = [&faults] {
            if (faults.any()) benchmark::DoNotOptimize(faults);
        };
        bar.tick = full::to_float(full::add(bar.tick, 1, faults), faults);
        look();
        bar.shown_column = full::to_float(bar.target_column, faults);
        look();
        if (full::compare_quiet(bar.tick, 3999, faults) == ExtendedOrder::Equal)
            bar.target_column = full::to_float(full::add(bar.target_column, 1, faults), faults);
        look();
        if (full::compare_quiet(bar.tick, 4000, faults) == ExtendedOrder::Equal)
            bar.tick = full::to_float(0.0f, faults);
        look();
        const bool reached =
            full::compare_signalling(score, bar.target_column, faults) == ExtendedOrder::Less;
        look();
        return reached;
    });
}
BENCHMARK(BM_PassArithmeticFullSteps);

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64

// The x87 status word's invalid, division-by-zero and overflow flags.
constexpr std::uint16_t X87Faults = 0x1 | 0x4 | 0x8;

std::uint16_t x87_status() {
    std::uint16_t status = 0;
    __asm__ volatile("fnstsw %0" : "=am"(status));
    return status;
}

// A float loaded onto the unit (exact), where the compiler must leave it:
// every step below is the unit's own, none is folded into a float step.
long double on_unit(float x) {
    long double value = x;
    __asm__("" : "+t"(value));
    return value;
}

// Added and compared in 80 bits, rounded once on each store to single
// precision; the flags are read once, at the end of the pass.
void BM_PassArithmeticX87(benchmark::State& state) {
    run_columns(state, [](Bar& bar, float score) {
        bar.tick = static_cast<float>(on_unit(bar.tick) + 1.0L);
        bar.shown_column = static_cast<float>(on_unit(bar.target_column));
        if (on_unit(bar.tick) == 3999.0L)
            bar.target_column = static_cast<float>(on_unit(bar.target_column) + 1.0L);
        if (on_unit(bar.tick) == 4000.0L) bar.tick = static_cast<float>(on_unit(0));
        const bool reached = on_unit(score) < on_unit(bar.target_column);
        if ((x87_status() & X87Faults) != 0) benchmark::DoNotOptimize(bar);
        return reached;
    });
}
BENCHMARK(BM_PassArithmeticX87);

#endif

} // namespace
