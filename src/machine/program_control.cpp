#include "machine/program_control.h"

#include "machine/arith_fault.h"
#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"

namespace machine {
namespace {

struct TransferRequest {
    Routine routine;
};

} // namespace

// Handlers that leave for good unwind to here, so no stack builds up from
// one test to the next.
void run_program(Routine first) {
    start_run();
    Routine next = first;
    for (;;) {
        try {
            next();
            end_program();
        } catch (const TransferRequest& request) {
            next = request.routine;
        }
    }
}

void init_program() {
    reset_key_traps();
    // The arithmetic is the software extended format, which keeps no state
    // of its own: only the pending fault is reset.
    clear_arith_fault();
}

void end_program() {
    // The hand-back clears the terminal: the last screen is never drawn.
    hold_frames_until_wait();
    close_screen();
    end_process(0);
}

void transfer_control(Routine routine) {
    throw TransferRequest{routine};
}

} // namespace machine
