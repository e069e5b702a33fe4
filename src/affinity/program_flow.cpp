// The program's main routine and the F1/F2 flow between title, tests and
// result screens.
#include "affinity/program_flow.h"

#include "affinity/data_entry.h"
#include "affinity/result_screen.h"
#include "console/frame_pacing.h"
#include "console/key_traps.h"
#include "console/life_cycle.h"
#include "console/text_screen.h"
#include "console/transfer_control.h"

#include <string_view>

namespace affinity {
namespace {

using console::poll_key_traps;

constexpr std::string_view WelcomeLine =
    "        Benvenuti su Cupidometron, il computer della nuova generazione         ";
constexpr std::string_view DescriptionLines[] = {
    " Sviluppato nel famoso Institiut of Scienz of Ricerc of Brumbolt da un nutrito",
    " numero di bambini coreani sottopagati che sniffano la colla, questo programma",
    " consente in maniera assolutamente inconfutabile di stabilire il successo di  ",
    " un rapporto tra due persone iscritte all'Ventaglione.",
};
constexpr std::string_view StartLine = "                Premi   F1 - Per iniziare il programma";
constexpr std::string_view QuitLine = "                        F2 - Per terminare il programma";
constexpr std::string_view VersionLine = "versione 1.8 - Quirbaldo777";

// A served key leaves the wait it interrupted for good: the handler's steps
// run in its place, with nothing left open to return to.
void start_test_handler() {
    console::transfer_control(start_test);
}

void quit_handler() {
    quit_program();
}

void print_line(std::string_view text) {
    console::print_text(text);
    console::end_line();
    poll_key_traps();
}

void print_empty_lines(int count) {
    for (int i = 0; i < count; ++i)
        print_line("");
}

void draw_title_screen() {
    console::clear_screen();
    poll_key_traps();
    console::set_screen_mode(0);
    poll_key_traps();
    console::set_colour(1, 0);
    poll_key_traps();
    console::clear_screen();
    poll_key_traps();
    console::set_colour(14, 0);
    poll_key_traps();
    print_empty_lines(3);
    console::set_colour(14, 9);
    poll_key_traps();
    print_line(WelcomeLine);
    console::set_colour(14, 0);
    poll_key_traps();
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
    console::enable_key_trap(1);
    poll_key_traps();
    console::enable_key_trap(2);
    poll_key_traps();
}

// Registers the handlers on every pass, as the waits always have, and sleeps
// while no served key is pending.
[[noreturn]] void wait_for_key(console::KeyHandler on_f1, console::KeyHandler on_f2) {
    for (;;) {
        console::set_key_handler(1, on_f1);
        poll_key_traps();
        console::set_key_handler(2, on_f2);
        poll_key_traps();
        const auto seen = console::event_count();
        if (!console::trap_ready()) console::wait_for_event(seen);
    }
}

// The key that started this test is still held back: a press of it made
// during the test is dropped, and the key serves again.
void rearm_held_back_keys() {
    for (const int key : {1, 2}) {
        if (console::key_trap_state(key) != console::KeyTrapState::HeldBack) continue;
        console::discard_key_press(key);
        poll_key_traps();
        console::finish_key_handler(key);
        poll_key_traps();
    }
}

} // namespace

void program_main() {
    console::init_program();
    poll_key_traps();
    draw_title_screen();
    enable_both_keys();
    wait_for_key(start_test_handler, quit_handler);
}

void start_test() {
    run_data_entry();
    run_result_screen(him(), her());
    rearm_held_back_keys();
    enable_both_keys();
    wait_for_key(quit_handler, start_test_handler);
}

void quit_program() {
    console::clear_screen();
    poll_key_traps();
    console::end_program();
}

} // namespace affinity
