#include "host/web/platform.h"

#include "host/web/bridge.h"
#include "host/web/keyboard.h"

#include <cmath>
#include <cstdlib>
#include <emscripten.h>

namespace host::web {

void PagePlatform::draw_cells(std::span<const host::CellChange> changed,
                              const host::Cursor& cursor) {
    host::web::draw_cells(changed, cursor);
}

// Only a report at the end comes this way: the page shows it under the screen.
long PagePlatform::write(std::string_view bytes) {
    host::web::report(bytes);
    return static_cast<long>(bytes.size());
}

// The page takes it at once: no deadline can pass.
bool PagePlatform::write_before(std::string_view bytes, std::int64_t) {
    host::web::report(bytes);
    return true;
}

// The page holds the whole 80 x 25 screen and scales it to fit.
host::WindowSize PagePlatform::window_size() {
    return {};
}

// No line between the program and the page: nothing to pace to.
std::int64_t PagePlatform::line_bytes_per_second() {
    return 0;
}

// performance.now() in the page, the clock the typed bytes' times come on,
// read at first hand: the bar asks for it thousands of times, and the
// standard clock's way there crossed into JavaScript three times a call.
std::int64_t PagePlatform::now_ns() {
    return std::llround(emscripten_get_now() * host::web::NsPerMs);
}

// The page always has room: only a wake or the deadline ends the wait.
// No timer runs unless there is a deadline, so an idle page costs nothing.
void PagePlatform::wait(std::int64_t deadline_ns, bool) {
    if (!woken_) {
        if (deadline_ns < 0) {
            host::web::wait_for_wake(-1);
        } else if (const double left_ms =
                       static_cast<double>(deadline_ns - now_ns()) / host::web::NsPerMs;
                   left_ms > 0) {
            // Rounded up: a timer that fires early would only make the caller wait again.
            host::web::wait_for_wake(std::ceil(left_ms));
        }
    }
    woken_ = false;
}

void PagePlatform::wake() {
    woken_ = true;
    host::web::wake_program();
}

// The page has no line discipline: every key comes as typed, unechoed, and
// nothing typed waits to be dropped.
bool PagePlatform::enter_program_modes() {
    return true;
}

bool PagePlatform::restore_modes(bool) {
    return false;
}

void PagePlatform::stop_input() {
    stop_typed_input();
}

// The page sees the end as the program's main call rejecting with its status.
void PagePlatform::exit(int status) {
    std::_Exit(status);
}

} // namespace host::web
