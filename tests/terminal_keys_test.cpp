#include "common/own_key_entry.h"
#include "host/posix/terminfo_keys.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace console {
namespace {

using Keys = std::vector<Keystroke>;
namespace own = test_support::own_keys;

constexpr Keystroke k(KeyId id, std::uint8_t modifiers = 0) {
    return {id, 0, modifiers};
}

Keys decode(const TerminalKeys& terminal_keys, std::string_view text) {
    KeyDecoder decoder;
    decoder.set_terminal_keys(terminal_keys);
    Keys keys;
    const KeyDecoder::TimePoint at{std::chrono::seconds{1}};
    decoder.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, at, keys);
    decoder.expire(at + std::chrono::hours{1}, keys);
    return keys;
}

class OwnKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        if (entry_.empty()) GTEST_SKIP() << "tic could not compile the entry";
        ASSERT_EQ(setenv("TERMINFO", entry_.directory().c_str(), 1), 0);
    }
    void TearDown() override { unsetenv("TERMINFO"); }

    test_support::OwnKeyEntry entry_;
};

TEST_F(OwnKeys, TheEntrysStringsAreKeysBesideTheTables) {
    const TerminalKeys keys = terminal_keys(test_support::OwnKeyTerminal);
    const std::pair<const char*, Keys> cases[] = {
        {own::F1, {k(KeyId::F1)}},
        {own::F2, {k(KeyId::F2)}},
        {own::Left, {k(KeyId::Left)}},
        {own::Backspace, {character_key(BackspaceCode)}},
        {own::ShiftF2, {k(KeyId::F2, modifier::Shift)}},
        {own::ShiftLeft, {k(KeyId::Left, modifier::Shift)}},
        // The entry wins for its exact string...
        {own::Enter, {character_key(EnterCode)}},
        // ...but a numbering that entries read differently leaves the tables' meaning.
        {own::F13, {k(KeyId::F3, modifier::Shift)}},
        // What the entry does not change, the tables still read.
        {"\x1bOP\x1b[[A\x1b[1;2Q", {k(KeyId::F1), k(KeyId::F1), k(KeyId::F2, modifier::Shift)}},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(decode(keys, bytes), expected) << testing::PrintToString(std::string(bytes));
    // Without the entry the same strings are no keys.
    EXPECT_EQ(decode(TerminalKeys{}, own::F1), Keys{});
}

TEST(TerminalKeysOfEntries, NoneForAnUnsetOrUnknownTerminal) {
    for (const char* terminal : {static_cast<const char*>(nullptr), "", "no-such-terminal-here"})
        EXPECT_TRUE(terminal_keys(terminal).empty());
}

// The common entries describe keys the tables already read: nothing to add.
TEST(TerminalKeysOfEntries, CommonEntriesAddNothing) {
    for (const char* terminal : {"xterm-256color", "rxvt-unicode-256color", "screen-256color",
                                 "tmux-256color", "putty", "konsole", "st-256color"})
        EXPECT_TRUE(terminal_keys(terminal).empty()) << terminal;
}

} // namespace
} // namespace console
