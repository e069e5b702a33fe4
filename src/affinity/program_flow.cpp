// The program's main routine and the F1/F2 flow between title, tests and
// result screens.
#include "affinity/program_flow.h"

#include "affinity/data_entry.h"
#include "affinity/program_step.h"
#include "affinity/result_screen.h"
#include "affinity/screen_colours.h"
#include "affinity/texts.h"
#include "machine/call_site.h"
#include "machine/key_traps.h"
#include "machine/program_control.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"

#include <string_view>

namespace affinity {
namespace {

// The places of this file's run-time errors read 10000 and up.
const machine::ProgramUnit this_unit{1};

// A served key leaves the wait it interrupted for good: the handler's steps
// run in its place, with nothing left open to return to.
void start_test_handler() {
    machine::transfer_control(start_test);
}

void print_empty_lines(int count, machine::CallSite at = machine::CallSite::current()) {
    for (int i = 0; i < count; ++i)
        print_line("", at);
}

void draw_title_screen() {
    step([] { machine::clear_screen(); });
    step([] { machine::set_screen_mode(0); });
    step([] { machine::set_colour(BlankScreen); });
    step([] { machine::clear_screen(); });
    step([] { machine::set_colour(TitleText); });
    print_empty_lines(3);
    step([] { machine::set_colour(Banner); });
    print_line(WelcomeLine);
    step([] { machine::set_colour(TitleText); });
    print_empty_lines(2);
    for (const auto line : DescriptionLines)
        print_line(line);
    print_empty_lines(2);
    print_line(StartLine);
    print_line(QuitLine);
    print_empty_lines(8);
    print_line(VersionLine);
}

void enable_both_keys() {
    step([] { machine::enable_key_trap(1); });
    step([] { machine::enable_key_trap(2); });
}

// Registers both handlers again on every pass, so a key is served within one
// pass of its press, and sleeps while no served key is pending.
[[noreturn]] void wait_for_key(machine::KeyHandler on_f1, machine::KeyHandler on_f2) {
    for (;;) {
        step([on_f1] { machine::set_key_handler(1, on_f1); });
        step([on_f2] { machine::set_key_handler(2, on_f2); });
        const auto seen = machine::event_count();
        if (!machine::trap_ready()) machine::wait_for_event(seen);
    }
}

// The key that started this test is still held back: a press of it made
// during the test is dropped, and the key serves again.
void rearm_held_back_keys() {
    for (const int key : {1, 2}) {
        if (machine::key_trap_state(key) != machine::KeyTrapState::HeldBack) continue;
        step([key] { machine::discard_key_press(key); });
        step([key] { machine::finish_key_handler(key); });
    }
}

} // namespace

void program_main() {
    step([] { machine::init_program(); });
    draw_title_screen();
    enable_both_keys();
    wait_for_key(start_test_handler, quit_program);
}

void start_test() {
    run_data_entry();
    run_result_screen(him(), her());
    rearm_held_back_keys();
    enable_both_keys();
    wait_for_key(quit_program, start_test_handler);
}

void quit_program() {
    step([] { machine::clear_screen(); });
    machine::end_program();
}

} // namespace affinity
