// A frame the terminal took only part of when the program ends: the rest
// goes out before the hand-back, so no sequence is left open and the last
// screen arrives whole where the output could not be dropped.
#include "host/host.h"
#include "host/platform.h"
#include "machine/host_hooks.h"
#include "machine/key_traps.h"
#include "machine/program_control.h"
#include "machine/text_screen.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"
#include "support/quit_on_f2.h"
#include "support/scripted_platform.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr std::size_t TakenBeforeTheStall = 8;

// A terminal that takes the first few bytes of the first frame, then none
// until the hand-back, whose deadline it meets; its queue cannot be dropped.
test_support::ScriptedPlatform terminal;

void program() {
    machine::init_program();
    machine::set_screen_mode(0);
    machine::print_text("the last screen");
    test_support::wait_for_f2_and_quit();
}

TEST(CutShortFrame, TheRestGoesOutBeforeTheHandBack) {
    terminal.room = TakenBeforeTheStall;
    terminal.typed = {"\x1bOQ"}; // F2, while the frame is still cut short
    EXPECT_EQ(test_support::run_to_the_end(terminal, program), 0);
    ASSERT_TRUE(terminal.typed.empty());
    const std::size_t text = terminal.written.find("the last screen");
    const std::size_t hand_back = terminal.written.find("\x1b[?1049l");
    ASSERT_NE(text, std::string::npos) << "the frame's rest was lost: " << terminal.written;
    ASSERT_NE(hand_back, std::string::npos) << terminal.written;
    EXPECT_LT(text, hand_back);
}

} // namespace
