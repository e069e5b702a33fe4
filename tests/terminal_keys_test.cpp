#include "common/own_key_entry.h"
#include "host/posix/terminfo_keys.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace host::posix {
namespace {

using Keys = std::vector<machine::Keystroke>;
namespace own = test_support::own_keys;

constexpr machine::Keystroke k(machine::KeyId id, std::uint8_t modifiers = 0) {
    return {id, 0, modifiers};
}

Keys decode(const render::TerminalKeys& terminal_keys, std::string_view text) {
    const render::KeyTable table(terminal_keys.strings());
    render::KeyDecoder decoder;
    decoder.set_key_table(table);
    Keys keys;
    const render::KeyDecoder::TimePoint at{std::chrono::seconds{1}};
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

TEST_F(OwnKeys, TheEntrysStringsAreKeysBesideTheCommonSequences) {
    const render::TerminalKeys keys = terminal_keys(test_support::OwnKeyTerminal);
    const std::pair<const char*, Keys> cases[] = {
        {own::F1, {k(machine::KeyId::F1)}},
        {own::F2, {k(machine::KeyId::F2)}},
        {own::Left, {k(machine::KeyId::Left)}},
        {own::Backspace, {machine::character_key(machine::BackspaceCode)}},
        {own::ShiftF2, {k(machine::KeyId::F2, machine::modifier::Shift)}},
        {own::ShiftLeft, {k(machine::KeyId::Left, machine::modifier::Shift)}},
        // The entry wins for its exact string...
        {own::Enter, {machine::character_key(machine::EnterCode)}},
        // ...but a numbering that entries read differently leaves the tables' meaning.
        {own::F13, {k(machine::KeyId::F3, machine::modifier::Shift)}},
        // What the entry does not change, the common sequences still read.
        {"\x1bOP\x1b[[A\x1b[1;2Q",
         {k(machine::KeyId::F1), k(machine::KeyId::F1),
          k(machine::KeyId::F2, machine::modifier::Shift)}},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(decode(keys, bytes), expected) << testing::PrintToString(std::string(bytes));
    // Without the entry the same strings are no keys.
    EXPECT_EQ(decode(render::TerminalKeys{}, own::F1), Keys{});
}

TEST(TerminalKeysOfEntries, NoneForAnUnsetOrUnknownTerminal) {
    for (const char* terminal : {static_cast<const char*>(nullptr), "", "no-such-terminal-here"})
        EXPECT_TRUE(terminal_keys(terminal).empty());
}

// The common entries describe keys the common sequences already read:
// nothing to add.
TEST(TerminalKeysOfEntries, CommonEntriesAddNothing) {
    for (const char* terminal : {"xterm-256color", "rxvt-unicode-256color", "screen-256color",
                                 "tmux-256color", "putty", "konsole", "st-256color"})
        EXPECT_TRUE(terminal_keys(terminal).empty()) << terminal;
}

// The same bytes are what each terminal's entry says they are: st's editing
// keys, or F keys on a terminal in SCO mode.
TEST(TerminalKeysOfEntries, EachEntrysKeysMeanWhatItsTerminalMeans) {
    using machine::KeyId;
    using machine::modifier::Ctrl;
    using machine::modifier::Shift;
    const struct {
        const char* terminal;
        std::string_view bytes;
        machine::Keystroke key;
    } cases[] = {
        {"st-256color", "\x1b[M", k(KeyId::Delete, Ctrl)},
        {"st-256color", "\x1b[P", k(KeyId::Delete)},
        {"st-256color", "\x1b[2K", k(KeyId::Delete, Shift)},
        {"st-256color", "\x1b[L", k(KeyId::Insert, Ctrl)},
        {"scoansi", "\x1b[M", k(KeyId::F1)},
        {"scoansi", "\x1b[N", k(KeyId::F2)},
        {"scoansi", "\x1b[P", k(KeyId::F4)},
        {"scoansi", "\x1b[Y", k(KeyId::F1, Shift)},
        {"scoansi", "\x1b[k", k(KeyId::F1, Ctrl)},
        {"scoansi", "\x1b[L", k(KeyId::Insert)},
        {"scoansi", "\x1b[I", k(KeyId::PageUp)},
        {"putty-sco", "\x1b[M", k(KeyId::F1)},
        {"putty-sco", "\x1b[Z", k(KeyId::Other, Shift)}, // Shift+Tab, though kf14
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(terminal_keys(c.terminal), c.bytes), Keys{c.key})
            << c.terminal << " " << testing::PrintToString(std::string(c.bytes));
    }
}

} // namespace
} // namespace host::posix
