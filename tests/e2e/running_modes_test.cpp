// The terminal's modes while the program runs: every key reaches it as typed
// and every byte goes out as written, whatever the tty did before.

#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <string>
#include <termios.h>

namespace e2e {
namespace {

constexpr std::string_view TitleVersion = "versione 1.8 - Quirbaldo777";

struct ModeFlag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t flag;
};

// Each one left on would take keys from the program or change its bytes.
constexpr ModeFlag ClearedWhileRunning[] = {
    {"IXON (Ctrl+S and Ctrl+Q as flow control)", &termios::c_iflag, IXON},
    {"ICRNL (Enter read as a line feed)", &termios::c_iflag, ICRNL},
    {"ISIG (Ctrl+C, Ctrl+Z, Ctrl+\\ as signals)", &termios::c_lflag, ISIG},
    {"ECHO (typed keys shown by the tty)", &termios::c_lflag, ECHO},
    {"ICANON (keys held back until a line ends)", &termios::c_lflag, ICANON},
    {"IEXTEN (Ctrl+V taken by the tty)", &termios::c_lflag, IEXTEN},
    {"OPOST (line feeds made CR LF)", &termios::c_oflag, OPOST},
};

TEST(RunningModes, KeysArriveAsTypedAndBytesGoOutAsWritten) {
    PtySession session({.program = CUPIDOMETRON_BINARY});
    const termios& before = session.initial_modes();
    for (const ModeFlag& mode : ClearedWhileRunning)
        ASSERT_NE(before.*mode.field & mode.flag, 0u) << "the test's tty starts with " << mode.name;
    ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();

    const termios running = session.slave_modes();
    for (const ModeFlag& mode : ClearedWhileRunning)
        EXPECT_EQ(running.*mode.field & mode.flag, 0u) << mode.name << " is still on";
    EXPECT_EQ(running.c_cc[VMIN], 1) << "a read returns with the first byte";
    EXPECT_EQ(running.c_cc[VTIME], 0) << "no read timer";

    session.send(keys::F2);
    const ProcessEnd end = session.wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

} // namespace
} // namespace e2e
