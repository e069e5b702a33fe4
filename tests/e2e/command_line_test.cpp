// The command line: --help and --version answer on standard output without a
// terminal, anything else is a misuse, and none of them touches the terminal.

#include "support/piped_run.h"
#include "support/pty_session.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace e2e {
namespace {

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutATerminal) {
    const PipedRun version = run_with_pipes(CUPIDOMETRON_BINARY, {"--version"});
    EXPECT_TRUE(version.exited && version.status == 0) << version.status;
    EXPECT_EQ(version.output, "cupidometron 1.8\n");
    EXPECT_EQ(version.errors, "");

    const PipedRun help = run_with_pipes(CUPIDOMETRON_BINARY, {"--help"});
    EXPECT_TRUE(help.exited && help.status == 0) << help.status;
    EXPECT_EQ(help.errors, "");
    EXPECT_TRUE(
        help.output.starts_with("Usage: cupidometron [--help | --version | --trace FILE]\n"))
        << help.output;
    for (const char* topic : {"F1", "Esc", "CUPIDOMETRON_FAST", "Exit status", "  2  ",
                              "--trace FILE", "CUPIDOMETRON_TRACE"})
        EXPECT_NE(help.output.find(topic), std::string::npos) << topic;
    const bool fits = std::ranges::none_of(help.output, [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f;
    });
    EXPECT_TRUE(fits) << "control bytes in the help text";
}

TEST(CommandLine, AnyOtherArgumentIsOneUsageLineOnStandardErrorAndStatusTwo) {
    const std::vector<std::vector<std::string>> misuses = {
        {"-h"},
        {"--Help"},
        {"--version=2"},
        {""},
        {"--help", "--version"},
        {"\x1b[2J"},
        {"--trace"},
        {"--trace", ""},
        {"--trace", "a", "b"},
        {"a", "--trace"},
    };
    for (const auto& arguments : misuses) {
        SCOPED_TRACE(arguments.front());
        const PipedRun run = run_with_pipes(CUPIDOMETRON_BINARY, arguments);
        EXPECT_TRUE(run.exited && run.status == 2) << run.status;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "usage: cupidometron [--help | --version | --trace FILE]\n");
    }
}

// In a terminal, the answers are plain text: the screen and the modes stay
// as they were.
TEST(CommandLine, AnswersLeaveTheTerminalAlone) {
    for (const char* argument : {"--version", "--help", "--bogus"}) {
        SCOPED_TRACE(argument);
        PtySession session({.program = CUPIDOMETRON_BINARY, .arguments = {argument}});
        const ProcessEnd end = session.wait_for_exit();
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_TRUE(end.exited && end.status == (argument == std::string("--bogus") ? 2 : 0))
            << end;
        EXPECT_EQ(session.terminal().received().find('\x1b'), std::string::npos)
            << session.screen_text();
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    }
}

} // namespace
} // namespace e2e
