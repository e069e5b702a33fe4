// The seam filled as a browser fills it: one thread, no signals, no modes,
// typed bytes arriving as callbacks while the program waits, and a wait
// that returns to an event loop instead of blocking; and keys handed over
// as keys, beside the bytes.
#include "host/host.h"
#include "host/platform.h"
#include "host/typed_input.h"
#include "machine/key_traps.h"
#include "machine/keyboard_queue.h"
#include "machine/keys.h"
#include "machine/program_control.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"
#include "support/machine_insides.h"
#include "support/quit_on_f2.h"
#include "support/scripted_platform.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using host::TypedInput;
using machine::KeyId;
using machine::Keystroke;

// A page's event loop: each key typed is one callback in one wait.
test_support::ScriptedPlatform page;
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
    page.typed = {"o", "k", "\x1bOQ"}; // two letters, then F2
    EXPECT_EQ(test_support::run_to_the_end(page, page_program), 0);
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

// Keys a platform knows as keys: delivered as decoded ones are.
class PressedKeys : public ::testing::Test {
  protected:
    static inline std::vector<Keystroke> observed;

    void SetUp() override {
        machine::reset_key_traps();
        test_support::clear_keyboard_queue();
        observed.clear();
        host::observe_keys([](const Keystroke& key) { observed.push_back(key); });
    }
    void TearDown() override {
        host::observe_keys(nullptr);
        machine::reset_key_traps();
        test_support::clear_keyboard_queue();
    }

    static std::vector<Keystroke> queued() {
        std::vector<Keystroke> keys;
        while (!machine::keyboard_queue_empty())
            keys.push_back(machine::read_key());
        return keys;
    }
};

constexpr int F1Trap = 1;

TEST_F(PressedKeys, GoToAnArmedTrapOrElseToTheQueueAndAreAllObserved) {
    machine::enable_key_trap(F1Trap);
    const Keystroke f1 = machine::key(KeyId::F1);
    const Keystroke f2 = machine::key(KeyId::F2, machine::modifier::Shift);
    const Keystroke enter = machine::character_key(machine::EnterCode);
    host::press_key(f1);
    EXPECT_TRUE(machine::trap_ready());
    EXPECT_TRUE(machine::keyboard_queue_empty());
    const auto events_before = machine::event_count();
    host::press_key(f2); // its trap is off
    host::press_key(enter);
    EXPECT_NE(machine::event_count(), events_before) << "the program was not woken";
    EXPECT_EQ(queued(), (std::vector{f2, enter}));
    EXPECT_EQ(observed, (std::vector{f1, f2, enter}));
}

TEST_F(PressedKeys, FollowTheBytesStillWaitingBeforeThem) {
    const Keystroke esc = machine::character_key(machine::EscCode);
    const Keystroke alt_esc{KeyId::Character, machine::EscCode, machine::modifier::Alt};
    const Keystroke letter = machine::character_key('a');
    const struct {
        std::string_view bytes;
        std::vector<Keystroke> keys; // with the key pressed after the bytes
    } cases[] = {
        {"\x1b", {esc, letter}}, // the Esc key, not Alt with the key after it
        {"\x1b\x1b", {alt_esc, letter}},
        {"x\x1b[1;", {machine::character_key('x'), letter}}, // a sequence cut short is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TypedInput input(render::GlyphEncoding::utf8());
        constexpr std::int64_t At = 1'000'000'000;
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                              c.bytes.size());
        EXPECT_GE(input.arrived(bytes, At), 0) << "nothing was left waiting";
        input.press(letter);
        EXPECT_EQ(queued(), c.keys);
        EXPECT_EQ(observed, c.keys);
        EXPECT_EQ(input.settle(At + 10'000'000'000), -1);
        EXPECT_TRUE(machine::keyboard_queue_empty());
        observed.clear();
    }
}

} // namespace
