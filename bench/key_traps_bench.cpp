// The poll runs between every two program steps: its idle cost is the budget.
#include "machine/key_traps.h"
#include "machine/step.h"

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

// What comes between every two of the program's steps: the step's time on
// the PC (a check every few hundred steps; with no host and no run started,
// the PC's time is long past and nothing sleeps) and the poll.
void BM_StepDone(benchmark::State& state) {
    machine::reset_key_traps();
    machine::enable_key_trap(1);
    for (auto _ : state)
        machine::step_done();
}
BENCHMARK(BM_StepDone);

} // namespace
