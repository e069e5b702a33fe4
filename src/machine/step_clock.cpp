// The PC's time for the program's runs, and the screen shown at rest.
#include "machine/step_clock.h"

#include "machine/host_hooks.h"
#include "machine/text_grid.h"

namespace machine {

std::int32_t detail::steps_to_check = StepsPerCheck;

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
// How far a run may get ahead of the PC's time: about 61 ms. An animation
// whose drawings are closer than that (the bar draws every 28,000 steps)
// runs each gap in one go and wakes once per drawing, which keeps its
// spacing; only a longer stretch that draws nothing sleeps more often.
constexpr std::int64_t MostLeadSteps = 33'600;
constexpr std::int64_t MostLeadNs = MostLeadSteps * NsPerSecond / StepsPerSecond;
// How far a run may fall behind the PC's time and still make it up: as far
// as it may get ahead. A run further behind did not run meanwhile (the
// process stopped without being told, the machine suspended or starved): it
// goes on from where it stood, at its own pace, rather than racing to
// catch up.
constexpr std::int64_t MostLagNs = MostLeadNs;

struct Run {
    std::int64_t start_ns = 0;      // the program's clock at the run's first step
    std::int64_t checked_steps = 0; // the run's steps up to its last check
    std::int64_t drawn_at = -1;     // the step of its latest drawing; -1: none yet
    bool unshown = false;           // that drawing has not been shown at rest
    bool paced = false;
    // The program's clock as last read at a check, or -1 once a drawing has
    // been offered since (the host may have slept). The clock never runs
    // back, so until the run's moment is a whole lead past that reading it
    // cannot be far enough ahead to sleep, and a check need not read the
    // clock (in the browser each read is a call out of the program).
    std::int64_t clock_seen_ns = -1;
};
Run run;                        // program thread only
std::uint64_t seen_drawing = 0; // program thread only
bool runs_paced = true;         // program thread only

std::int64_t steps_so_far() {
    return run.checked_steps + (StepsPerCheck - detail::steps_to_check);
}

// When step number `step` of the run begins on the PC.
std::int64_t moment_of(std::int64_t step) {
    return run.start_ns + step * NsPerSecond / StepsPerSecond;
}

// A drawing at rest shows at its own moment. Where the host cannot show it
// then, it shows as the screen stands at the moment the run has got to, or
// failing that at a later rest; the run goes on meanwhile.
void pace(bool at_rest) {
    const bool offers = run.unshown && at_rest;
    std::int64_t due_ns = moment_of(run.checked_steps);
    // A sleep may have taken longer than asked (the process stopped, the
    // machine suspended): the first check after it reads the clock.
    if (!offers && run.clock_seen_ns >= 0 && due_ns - run.clock_seen_ns < MostLeadNs) return;
    const std::int64_t now_ns = steady_clock_ns();
    run.clock_seen_ns = now_ns;
    if (now_ns - due_ns > MostLagNs) {
        run.start_ns += now_ns - due_ns;
        due_ns = now_ns;
    }
    if (offers) {
        // Offered, the host may sleep until the drawing's moment.
        run.clock_seen_ns = -1;
        if (run_at_rest(moment_of(run.drawn_at)) || run_at_rest(due_ns)) {
            run.unshown = false;
            return;
        }
    }
    // A sleep for the lead leaves the run a lead past its reading: the next
    // check reads the clock again.
    if (due_ns - now_ns >= MostLeadNs) sleep_until_ns(due_ns);
}

// Before a wait: a run that got ahead of the PC's time ends on time, not early.
void end_run() {
    if (run.paced) sleep_until_ns(moment_of(steps_so_far()));
}

} // namespace

void detail::check_step_clock() {
    steps_to_check = StepsPerCheck;
    run.checked_steps += StepsPerCheck;
    // The run's first check: it is long enough to pace.
    if (run.checked_steps == StepsPerCheck) run.paced = runs_paced;
    const bool at_rest = run.drawn_at < run.checked_steps - StepsPerCheck;
    if (run.paced)
        pace(at_rest);
    else if (run.unshown && at_rest)
        run_at_rest(Unpaced);
}

void pace_runs(bool paced) {
    runs_paced = paced;
}

void note_drawing() {
    const std::uint64_t drawing = screen().drawing_revision();
    if (drawing == seen_drawing) return;
    seen_drawing = drawing;
    run.drawn_at = steps_so_far();
    run.unshown = true;
}

void wait_for_event(std::uint32_t seen) {
    end_run();
    wait_for_host_event(seen);
    start_run();
}

void start_run() {
    run = Run{};
    run.start_ns = steady_clock_ns();
    detail::steps_to_check = StepsPerCheck;
}

} // namespace machine
