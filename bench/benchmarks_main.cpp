// The benchmarks' own entry point. The machine reads CUPIDOMETRON_FAST at the
// first check of a run, and the benchmarks never start a new run, so the
// setting is in place before the first benchmark steps: whichever one runs
// first, no pass is paced and nothing sleeps.
#include "machine/settings.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("CUPIDOMETRON_FAST", "Y", 1);
    machine::use_environment([](const char* name) -> const char* { return std::getenv(name); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
