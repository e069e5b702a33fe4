// The benchmarks' own entry point. A run takes the pacing setting at its
// first check, and the benchmarks never start a new run, so pacing is off
// before the first benchmark steps: whichever one runs first, no pass is
// paced and nothing sleeps.
#include "machine/step_clock.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    machine::pace_runs(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
