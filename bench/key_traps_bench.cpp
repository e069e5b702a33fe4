// The poll runs between every two program steps: its idle cost is the budget.
#include "machine/key_traps.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PollWithNothingPending(benchmark::State& state) {
    machine::reset_key_traps();
    machine::enable_key_trap(1);
    machine::enable_key_trap(2);
    for (auto _ : state)
        machine::poll_key_traps();
}
BENCHMARK(BM_PollWithNothingPending);

} // namespace
