// A frame the terminal took only part of when the program ends: the rest
// goes out before the hand-back, so no sequence is left open and the last
// screen arrives whole where the output could not be dropped.
#include "host/host.h"
#include "host/platform.h"
#include "host/typed_input.h"
#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/program_control.h"
#include "machine/text_screen.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"
#include "support/quit_on_f2.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using host::Platform;
using host::TypedInput;
using host::WindowSize;

using test_support::Ended;

constexpr std::size_t TakenBeforeTheStall = 8;

// A terminal that takes the first few bytes of the first frame, then none
// until the hand-back, whose deadline it meets; its queue cannot be dropped.
class StallingPlatform final : public Platform {
  public:
    std::string written;
    TypedInput* input = nullptr;
    bool key_sent = false;

    long write(std::string_view bytes) override {
        const std::size_t room =
            TakenBeforeTheStall - std::min(written.size(), TakenBeforeTheStall);
        const std::size_t taken = std::min(room, bytes.size());
        written.append(bytes.substr(0, taken));
        return static_cast<long>(taken);
    }
    bool write_before(std::string_view bytes, std::int64_t) override {
        written.append(bytes);
        return true;
    }
    WindowSize window_size() override { return {}; }
    std::int64_t line_bytes_per_second() override { return 0; }
    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool) override {
        now_ns_ += 1'000'000;
        if (!key_sent) { // F2, while the frame is still cut short
            key_sent = true;
            constexpr std::string_view F2 = "\x1bOQ";
            input->arrived({reinterpret_cast<const std::uint8_t*>(F2.data()), F2.size()}, now_ns_);
            return;
        }
        if (deadline_ns >= 0) now_ns_ = deadline_ns;
    }
    void wake() override {}
    bool enter_program_modes() override { return true; }
    bool restore_modes(bool) override { return false; } // nothing dropped
    void stop_input() override {}
    [[noreturn]] void exit(int status) override { throw Ended{status}; }

  private:
    std::int64_t now_ns_ = 1'000'000'000;
};

StallingPlatform terminal;

void program() {
    machine::init_program();
    machine::set_screen_mode(0);
    machine::print_text("the last screen");
    test_support::wait_for_f2_and_quit();
}

TEST(CutShortFrame, TheRestGoesOutBeforeTheHandBack) {
    static TypedInput input(render::GlyphEncoding::utf8());
    terminal.input = &input;
    EXPECT_EQ(test_support::run_to_the_end(terminal, program), 0);
    ASSERT_TRUE(terminal.key_sent);
    const std::size_t text = terminal.written.find("the last screen");
    const std::size_t hand_back = terminal.written.find("\x1b[?1049l");
    ASSERT_NE(text, std::string::npos) << "the frame's rest was lost: " << terminal.written;
    ASSERT_NE(hand_back, std::string::npos) << terminal.written;
    EXPECT_LT(text, hand_back);
}

} // namespace
