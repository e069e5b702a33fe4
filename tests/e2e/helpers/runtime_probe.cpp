// A stand-in program for life-cycle tests: draws a marker, then acts on keys.
//   q: orderly end    e: run-time error 6    c: crash
//   f: floods the terminal with whole-screen frames
//   h: holds frames, prints "held", sleeps a while, prints " armed" and waits
//   m: asks for more memory than there is
//   anything else: echoed
#include "host/posix/life_cycle.h"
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
    console::init_program();
    console::set_screen_mode(0);
    console::set_colour(14, 9);
    console::clear_screen();
    console::move_cursor(1, 1);
    console::print_text("probe ready");
    console::end_line();
    for (;;) {
        const console::Keystroke key = console::read_key();
        switch (key.code) {
        case 'q': console::end_program();
        case 'e': console::raise_runtime_error(console::error_code::Overflow, 310);
        case 'c': std::abort();
        case 'm':
            // Beyond any limit the tests set.
            kept_memory = new char[std::size_t{1} << 40];
            console::put_text("got it");
            break;
        case 'f':
            // Every cell changes in every frame, so that no erase or
            // repeat can make a frame short.
            for (int frame = 0; frame < 5000; ++frame) {
                console::set_colour(frame % 16, (frame / 16) % 8);
                console::clear_screen();
                std::string cells(1999, ' ');
                for (std::size_t i = 0; i < cells.size(); ++i)
                    cells[i] =
                        static_cast<char>('A' + (i * 7 + static_cast<std::size_t>(frame)) % 26);
                console::put_text(cells);
                console::present_screen();
            }
            break;
        case 'h':
            console::hold_frames_until_wait();
            console::put_text("held");
            // Long enough for several frames to fall due, were they not held.
            console::sleep_until_ns(console::steady_clock_ns() + 100'000'000);
            console::put_text(" armed");
            break;
        default: console::put_text(std::string(1, static_cast<char>(key.code)));
        }
    }
}

} // namespace

int main() {
    console::start_program(probe_main);
}
