// The seam filled as a browser fills it: one thread, no signals, no modes,
// typed bytes arriving as callbacks while the program waits, and a wait
// that returns to an event loop instead of blocking.
#include "host/host.h"
#include "host/platform.h"
#include "host/typed_input.h"
#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/keyboard_queue.h"
#include "machine/program_control.h"
#include "machine/text_screen.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"
#include "support/quit_on_f2.h"

#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using host::Platform;
using host::TypedInput;
using host::WindowSize;

// How the platform's end reaches the test: the run unwinds to it.
struct Ended {
    int status;
};

// An event loop of one thread: each wait runs the next event queued (a key
// typed, or only time passing) and returns, as a page's loop would resume
// the program after a callback.
class EventLoopPlatform final : public Platform {
  public:
    std::string written;
    std::deque<std::string> typed; // what the page's terminal will deliver, one event each
    int waits = 0;
    int wakes = 0;
    int modes_set = 0;
    int modes_restored = 0;
    bool input_stopped = false;

    void attach_input(TypedInput& input) { input_ = &input; }

    long write(std::string_view bytes) override {
        written.append(bytes);
        return static_cast<long>(bytes.size());
    }
    bool write_before(std::string_view bytes, std::int64_t) override {
        written.append(bytes);
        return true;
    }
    WindowSize window_size() override { return {}; }
    std::int64_t line_bytes_per_second() override { return 0; }
    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool for_room) override {
        ++waits;
        // A page never lacks room: the core must not wait for it.
        EXPECT_FALSE(for_room);
        if (typed.empty()) {
            // Nothing left to happen: a program still waiting would wait forever.
            if (deadline_ns < 0) {
                ADD_FAILURE() << "waits for an event that never comes";
                throw Ended{-1};
            }
            now_ns_ = deadline_ns;
            return;
        }
        now_ns_ += 1'000'000;
        const std::string bytes = typed.front();
        typed.pop_front();
        // The callback runs while the program is suspended in its wait.
        input_->arrived({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                        now_ns_);
    }
    void wake() override { ++wakes; }
    bool enter_program_modes() override {
        ++modes_set;
        return true;
    }
    bool restore_modes(bool) override {
        ++modes_restored;
        return false;
    }
    void stop_input() override { input_stopped = true; }
    [[noreturn]] void exit(int status) override { throw Ended{status}; }

  private:
    TypedInput* input_ = nullptr;
    std::int64_t now_ns_ = 1'000'000'000;
};

EventLoopPlatform page;
std::string keys_read;

// Reads two keys into the grid, then waits with F2 armed until it is pressed.
void page_program() {
    machine::init_program();
    machine::set_screen_mode(0);
    machine::print_text("ciao");
    for (int i = 0; i < 2; ++i)
        keys_read += static_cast<char>(machine::read_key().code);
    test_support::wait_for_f2_and_quit();
}

TEST(OneThreadHost, RunsTheProgramOnWaitsThatReturnToTheEventLoop) {
    static TypedInput input(render::GlyphEncoding::utf8());
    page.attach_input(input);
    page.typed = {"o", "k", "\x1bOQ"}; // two letters, then F2
    host::attach(page, render::TerminalCapabilities{}, render::GlyphEncoding::utf8());
    ASSERT_TRUE(host::take_terminal());
    int status = -1;
    try {
        host::run(page_program);
    } catch (const Ended& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keys_read, "ok");
    EXPECT_TRUE(page.typed.empty());
    // Each key was one callback in one wait; each woke the program.
    EXPECT_EQ(page.waits, 3);
    EXPECT_GE(page.wakes, 3);
    // The screen went out before the first wait, the hand-back at the end.
    EXPECT_NE(page.written.find("ciao"), std::string::npos) << page.written;
    EXPECT_NE(page.written.find("\x1b[?1049l"), std::string::npos) << page.written;
    EXPECT_EQ(page.modes_set, 1);
    EXPECT_EQ(page.modes_restored, 1);
    EXPECT_TRUE(page.input_stopped);
}

} // namespace
