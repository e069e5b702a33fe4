// The line editor, the field readers and the keyboard queue.
#include "common/screen_glyphs.h"
#include "machine/host_hooks.h"
#include "machine/line_input.h"
#include "machine/number_text.h"
#include "machine/program_arithmetic.h"
#include "machine/text_order.h"
#include "machine/text_screen.h"
#include "support/machine_insides.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using machine::character_key;
using machine::KeyId;
using machine::Keystroke;

constexpr Keystroke Enter = character_key(13);
constexpr Keystroke Backspace = character_key(8);
constexpr Keystroke Escape = character_key(27);
constexpr Keystroke LeftArrow{KeyId::Left, 0, 0};
constexpr Keystroke CtrlLeftArrow{KeyId::Left, 0, machine::modifier::Ctrl};
constexpr Keystroke ShiftLeftArrow{KeyId::Left, 0, machine::modifier::Shift};
constexpr Keystroke AltLeftArrow{KeyId::Left, 0, machine::modifier::Alt};
constexpr Keystroke CtrlShiftLeftArrow{KeyId::Left, 0,
                                       machine::modifier::Ctrl | machine::modifier::Shift};
constexpr Keystroke UpArrow{KeyId::Up, 0, 0};
constexpr Keystroke AltLetter{KeyId::Other, 0, machine::modifier::Alt};

std::vector<Keystroke> keys(std::string_view typed) {
    std::vector<Keystroke> result;
    for (char c : typed)
        result.push_back(character_key(static_cast<std::uint8_t>(c)));
    return result;
}

// Takes the left side by value, so a chain such as keys("ab") + Backspace + keys("c") extends a
// temporary copy.
std::vector<Keystroke> operator+(std::vector<Keystroke> a, const std::vector<Keystroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Keystroke> operator+(std::vector<Keystroke> a, Keystroke b) {
    a.push_back(b);
    return a;
}

std::string line_contents() {
    const auto& line = machine::input_line();
    return {reinterpret_cast<const char*>(line.codes.data()), line.length};
}

using test_support::glyphs;
using test_support::row_glyphs;

std::string padded(std::string text) {
    text.resize(machine::ScreenColumns, ' ');
    return text;
}

class LineInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine::screen() = machine::TextGrid{};
        machine::move_cursor(9, 1);
        test_support::clear_keyboard_queue();
        machine::clear_arith_fault();
    }

    static void type(const std::vector<Keystroke>& typed) {
        for (const auto& key : typed)
            ASSERT_TRUE(machine::push_keystroke(key));
    }

    // Types the keys, then runs the editor over them.
    static void enter_field(const std::vector<Keystroke>& typed) {
        type(typed);
        machine::begin_field_input();
        EXPECT_TRUE(machine::keyboard_queue_empty());
    }
};

// --- Line editor ------------------------------------------------------------

struct EditCase {
    const char* name;
    std::vector<Keystroke> typed; // Enter is added
    std::string line;             // what InputLine holds afterwards
    std::string row9;             // the start of row 9 afterwards
};

TEST_F(LineInputTest, EditorKeysActOnTheLineAndTheScreen) {
    using namespace std::string_literals;
    const EditCase cases[] = {
        {"empty line", {}, "", "? "},
        {"letters", keys("Anna"), "Anna", "? Anna"},
        {"backspace", keys("ab") + Backspace + keys("c"), "ac", "? ac"},
        {"left arrow", keys("ab") + LeftArrow + keys("c"), "ac", "? ac"},
        {"ctrl+h is backspace", keys("ab\x08"), "a", "? a "},
        {"esc after a name, then more", keys("Mario") + Escape + keys("X"), "X", "? X    "},
        {"erasing an empty line", keys("\x08") + LeftArrow + Escape, "", "?      "},
        {"marker is never erased", keys("a\x08\x08\x08"), "", "?   "},
        {"up arrow adds code 0", keys("ab") + UpArrow + keys("c"), "ab\0c"s, "? ab\0c"s},
        {"ctrl+left adds code 0", keys("a") + CtrlLeftArrow, "a\0"s, "? a\0"s},
        {"shift+left is the left arrow", keys("ab") + ShiftLeftArrow + keys("c"), "ac", "? ac"},
        {"alt+left adds code 0", keys("a") + AltLeftArrow, "a\0"s, "? a\0"s},
        {"ctrl+shift+left adds code 0", keys("a") + CtrlShiftLeftArrow, "a\0"s, "? a\0"s},
        {"alt+letter adds code 0", keys("a") + AltLetter, "a\0"s, "? a\0"s},
        {"control codes are glyphs", keys("\t\x03\x85\x1a"), "\t\x03\x85\x1a", "? \t\x03\x85\x1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        enter_field(c.typed + Enter);
        EXPECT_EQ(line_contents(), c.line);
        EXPECT_EQ(row_glyphs(9), padded(c.row9));
        EXPECT_EQ(machine::screen().cursor_row(), 10);
        EXPECT_EQ(machine::screen().cursor_column(), 1);
        EXPECT_EQ(machine::input_line().read_position, 0u);
        EXPECT_FALSE(machine::screen().cursor_shown());
    }
}

TEST_F(LineInputTest, EchoUsesTheCurrentColour) {
    machine::set_colour(14, 1);
    enter_field(keys("ab") + Backspace + Enter);
    EXPECT_EQ(machine::screen().cell(9, 1).attribute, 0x1E);
    EXPECT_EQ(machine::screen().cell(9, 3).attribute, 0x1E);
    EXPECT_EQ(machine::screen().cell(9, 4), (machine::Cell{' ', 0x1E}));
}

TEST_F(LineInputTest, EarlierEntryStaysWhereTheNewOneDoesNotCover) {
    enter_field(keys("300") + Enter);
    machine::move_cursor(9, 1);
    enter_field(keys("5") + Enter);
    EXPECT_EQ(row_glyphs(9), padded("? 500"));
    EXPECT_EQ(test_support::read_number_field(), 5.0f);
}

TEST_F(LineInputTest, LineThatFillsTheRowLeavesTheNextRowUntouched) {
    machine::move_cursor(10, 1);
    machine::print_text("left alone");
    machine::move_cursor(9, 1);
    enter_field(keys(std::string(78, 'x')) + Enter);
    EXPECT_EQ(row_glyphs(9), "? " + std::string(78, 'x'));
    EXPECT_EQ(row_glyphs(10), padded("left alone"));
    EXPECT_EQ(machine::screen().cursor_row(), 11);
    EXPECT_EQ(machine::screen().cursor_column(), 1);
}

TEST_F(LineInputTest, BackspaceAfterAWrapErasesTheLastColumnOfTheRowAbove) {
    // The 'y' lands where the cursor stood after the erase.
    enter_field(keys(std::string(78, 'x')) + Backspace + keys("y") + Enter);
    EXPECT_EQ(line_contents(), std::string(77, 'x') + "y");
    EXPECT_EQ(glyphs(9, 78, 3), "xxy");
    EXPECT_EQ(machine::screen().cursor_row(), 11);
}

TEST_F(LineInputTest, BackspaceAfterADeferredWrapAtTheBottomErasesTheLastCharacter) {
    machine::move_cursor(24, 1);
    enter_field(keys(std::string(78, 'x')) + Backspace + Enter);
    EXPECT_EQ(row_glyphs(23), "? " + std::string(77, 'x') + " ");
    EXPECT_EQ(row_glyphs(24), padded(""));
    EXPECT_EQ(machine::screen().cursor_row(), 24);
    EXPECT_EQ(machine::screen().cursor_column(), 1);
}

TEST_F(LineInputTest, FullLineDropsFurtherCharactersButStillEdits) {
    const auto full = keys(std::string(254, 'a') + "b");
    enter_field(full + keys("Z") + UpArrow + Enter);
    EXPECT_EQ(line_contents(), std::string(254, 'a') + "b");
    EXPECT_EQ(machine::screen().cell(12, 17).glyph, 'b');
    EXPECT_EQ(machine::screen().cell(12, 18).glyph, ' ');
    EXPECT_EQ(machine::screen().cursor_row(), 13);

    SetUp();
    enter_field(full + keys("Z") + Backspace + Enter);
    EXPECT_EQ(line_contents(), std::string(254, 'a'));
    EXPECT_EQ(glyphs(12, 16, 3), "a  ");
}

// --- Field readers ------------------------------------------------------------

struct TextCase {
    std::string typed;
    std::string first;
    std::string second; // what a further read would find
};

TEST_F(LineInputTest, TextFieldsSplitAtCommasUnlessQuoted) {
    const TextCase cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"Mario,Rossi", "Mario", "Rossi"},
        {"\"Mario,Rossi\"", "Mario,Rossi", ""},
        {"  Anna  ", "Anna  ", ""},
        {"\t\nAnna ,Bea", "Anna ", "Bea"},
        {"\"\"", "", ""},
        {"\"abc", "abc", ""},
        {"\"a,b", "a,b", ""},
        {"\"ab\"  , cd", "ab", "cd"},
        {"\"ab\"cd", "ab", "cd"},
        {"a\"b\"c,d", "a\"b\"c", "d"},
        {",x", "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        SetUp();
        enter_field(keys(c.typed) + Enter);
        EXPECT_EQ(machine::read_text_field(), c.first);
        EXPECT_EQ(machine::read_text_field(), c.second);
    }
}

TEST_F(LineInputTest, NameOfOneCodeZeroCharacterIsNotEmpty) {
    enter_field(std::vector{UpArrow, Enter});
    const std::string name = machine::read_text_field();
    EXPECT_EQ(name, std::string(1, '\0'));
    EXPECT_NE(machine::compare_text(name, ""), machine::TextOrder::Equal);
}

struct NumberCase {
    std::string typed;
    float first;
    float second;
};

TEST_F(LineInputTest, NumberFieldsTakeTheLeadingNumberAndIgnoreTheRest) {
    const float two_to_127 = std::ldexp(1.0f, 127);
    const NumberCase cases[] = {
        {"", 0, 0},       {"abc", 0, 0},
        {"12abc", 12, 0}, {"2,5", 2, 5},
        {" 7 ", 7, 0},    {"-", 0, 0},
        {"1E2", 100, 0},  {"3 , 4", 3, 4},
        {"0.1", 0.1f, 0}, {"1e5000", two_to_127, 0},
        {"1e-50", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        SetUp();
        enter_field(keys(c.typed) + Enter);
        EXPECT_EQ(test_support::read_number_field(), c.first);
        EXPECT_EQ(test_support::read_number_field(), c.second);
        EXPECT_EQ(machine::pending_arith_fault(), 0);
    }
}

TEST_F(LineInputTest, NumberTooLargeForSingleEndsWithError6AtTheCallersPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enter_field(keys("1E39") + Enter);
    const auto here = machine::CallSite::current();
    const std::string report = "Error 6 at pgm-ctr: " + std::to_string(machine::place_of(here));
    // The report may go to the terminal or to stderr: catch both.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            test_support::read_number_field(here);
        },
        [](int) { return true; }, report);
}

struct RefusalCase {
    std::string typed;
    std::optional<float> value;
};

TEST_F(LineInputTest, TryReadRefusesOnlyWhatWouldNotFitASingle) {
    const float largest = std::numeric_limits<float>::max();
    const RefusalCase cases[] = {
        {"1E39", std::nullopt},
        {"-1E39", std::nullopt},
        {"3.4028236E38", std::nullopt}, // past the halfway point to 2^128
        {"3.4028235E38", largest},      // rounds down to the largest single
        {"-3.4028235E38", -largest},
        {"-3.4028236E38", std::nullopt},
        {"1e5000", std::ldexp(1.0f, 127)},
        {"42", 42.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        SetUp();
        enter_field(keys(c.typed) + Enter);
        EXPECT_EQ(machine::try_read_number_field(), c.value);
        EXPECT_EQ(machine::pending_arith_fault(), 0);
        // Refused exactly when storing the value would have faulted.
        machine::arith_store(machine::parse_number(c.typed).value);
        EXPECT_EQ(machine::pending_arith_fault() != 0, !c.value.has_value());
        machine::clear_arith_fault();
    }
}

TEST(CompareText, ComparesUnsignedBytesAndShorterPrefixIsLess) {
    using machine::TextOrder;
    using namespace std::string_literals;
    const struct {
        std::string a, b;
        TextOrder order;
    } cases[] = {
        {"", "", TextOrder::Equal},      {"Anna", "Anna", TextOrder::Equal},
        {"", "a", TextOrder::Less},      {"ab", "a", TextOrder::Greater},
        {"abc", "abd", TextOrder::Less}, {"\x85", "z", TextOrder::Greater},
        {"\0"s, "", TextOrder::Greater}, {"a\0"s, "a\x01"s, TextOrder::Less},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine::compare_text(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
}

// --- Keyboard queue -------------------------------------------------------------

class KeyboardQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::clear_keyboard_queue(); }
    void TearDown() override { test_support::clear_keyboard_queue(); }

    // A distinct keystroke for each of the first 2^16 numbers.
    static Keystroke numbered(std::size_t n) {
        // The code holds the low byte and the last field the high byte, which together tell
        // numbers below 65536 apart. The key id varies too: 513 gives id 1 + 256 % 23 = 4, code 1
        // and high byte 2.
        return {static_cast<KeyId>(n % 2 == 0 ? 0 : 1 + (n / 2) % 23), static_cast<std::uint8_t>(n),
                static_cast<std::uint8_t>(n >> 8)};
    }
};

TEST_F(KeyboardQueueTest, DeliversInOrderAndDropsWhenFull) {
    constexpr std::size_t capacity = machine::KeyboardQueueCapacity;
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_TRUE(machine::push_keystroke(numbered(i)));
    EXPECT_FALSE(machine::push_keystroke(numbered(capacity)));

    EXPECT_EQ(machine::read_key(), numbered(0));
    ASSERT_TRUE(machine::push_keystroke(numbered(capacity + 1))); // the freed slot
    EXPECT_FALSE(machine::push_keystroke(numbered(capacity + 2)));

    for (std::size_t i = 1; i < capacity; ++i)
        ASSERT_EQ(machine::read_key(), numbered(i)) << i;
    EXPECT_EQ(machine::read_key(), numbered(capacity + 1));
    EXPECT_TRUE(machine::keyboard_queue_empty());
}

TEST_F(KeyboardQueueTest, ProducerThreadAndConsumerKeepOrder) {
    constexpr std::size_t count = 50000; // wraps the ring several times
    std::thread producer([] {
        for (std::size_t i = 0; i < count; ++i) {
            while (!machine::push_keystroke(numbered(i)))
                std::this_thread::yield();
            machine::signal_event();
        }
    });
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (machine::read_key() != numbered(i)) ++mismatches;
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(machine::keyboard_queue_empty());
}

} // namespace
