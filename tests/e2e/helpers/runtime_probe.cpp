// A stand-in program for life-cycle tests: draws a marker, then acts on keys.
//   q: orderly end    e: run-time error 6    c: crash
//   f: floods the terminal with whole-screen frames
//   h: holds frames, prints "held", sleeps a while, prints " armed" and waits
//   m: asks for more memory than there is
//   anything else: echoed
#include "host/posix/life_cycle.h"
#include "host/terminal_session.h"
#include "machine/host_hooks.h"
#include "machine/line_input.h"
#include "machine/runtime_error.h"
#include "machine/text_screen.h"

#include <cstdlib>
#include <string>

namespace {

// Where the memory asked for is kept, so that the asking is not left out.
char* volatile kept_memory = nullptr;

void probe_main() {
    machine::init_program();
    machine::set_screen_mode(0);
    machine::set_colour(14, 9);
    machine::clear_screen();
    machine::move_cursor(1, 1);
    machine::print_text("probe ready");
    machine::end_line();
    for (;;) {
        const machine::Keystroke key = machine::read_key();
        switch (key.code) {
        case 'q': machine::end_program();
        case 'e': machine::raise_runtime_error(machine::error_code::Overflow, 310);
        case 'c': std::abort();
        case 'm':
            // Beyond any limit the tests set.
            kept_memory = new char[std::size_t{1} << 40];
            machine::put_text("got it");
            break;
        case 'f':
            // Every cell changes in every frame, so that no erase or
            // repeat can make a frame short.
            for (int frame = 0; frame < 5000; ++frame) {
                machine::set_colour(frame % 16, (frame / 16) % 8);
                machine::clear_screen();
                std::string cells(1999, ' ');
                for (std::size_t i = 0; i < cells.size(); ++i)
                    cells[i] =
                        static_cast<char>('A' + (i * 7 + static_cast<std::size_t>(frame)) % 26);
                machine::put_text(cells);
                host::session::present_frame();
            }
            break;
        case 'h':
            machine::hold_frames_until_wait();
            machine::put_text("held");
            // Long enough for several frames to fall due, were they not held.
            machine::sleep_until_ns(machine::steady_clock_ns() + 100'000'000);
            machine::put_text(" armed");
            break;
        default: machine::put_text(std::string(1, static_cast<char>(key.code)));
        }
    }
}

} // namespace

int main() {
    host::posix::start_program(probe_main);
}
