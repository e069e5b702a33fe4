#include "host/host.h"

#include "host/cell_frames.h"
#include "host/frame_pacing.h"
#include "host/terminal_session.h"
#include "machine/host_hooks.h"
#include "machine/text_screen.h"

namespace host {
void attach_cells(Platform& platform) {
    static CellFrames output;
    session::set_output(platform, output);
    install_frame_pacing(platform);
}

bool take_terminal() {
    return session::take_terminal();
}

void run(machine::Routine program_main) {
    // The take-over and the first screen go out as one frame, when the
    // program first waits, not as a clear followed by the rest.
    machine::hold_frames_until_wait();
    machine::open_screen();
    session::mark_started();
    machine::run_program(program_main);
}

void window_changed() {
    session::request_repaint();
    machine::signal_event();
}

void suspend() {
    stop_program_clock();
    session::hand_back_terminal();
}

void resume() {
    start_program_clock();
    session::take_terminal();
    machine::signal_event();
}

void end_now() {
    session::mark_ended();
    session::hand_back_terminal();
}

void hand_back_after_crash() {
    session::hand_back_after_crash();
}

void end_without_memory(int status, std::string_view report) {
    session::finish_without_memory(status, report);
}

} // namespace host
