// Function-key traps: the state table, dispatch, the activation reserve, and
// the keyboard thread that records presses while the program runs.
#include "common/eventually.h"
#include "common/slow_build.h"
#include "host/posix/keyboard_thread.h"
#include "machine/key_traps.h"
#include "machine/keyboard_queue.h"
#include "machine/line_input.h"
#include "machine/step_clock.h"
#include "support/machine_insides.h"

#include <array>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using machine::KeyTrapState;

using test_support::eventually;

// The run-time error report may go to either stream; death tests read stderr.
void report_on_stderr() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool exited(int status) {
    return WIFEXITED(status);
}

// Handlers log the key they serve, with the key's state as the handler sees it.
struct Served {
    int key;
    KeyTrapState state;
    bool pending;
};
std::vector<Served> served_log;

template <int Key>
void record() {
    served_log.push_back({Key, machine::key_trap_state(Key), test_support::key_trap_pending(Key)});
}

template <std::size_t... I>
constexpr auto make_recorders(std::index_sequence<I...>) {
    return std::array<machine::KeyHandler, sizeof...(I)>{&record<int(I) + 1>...};
}
constexpr auto recorder = make_recorders(std::make_index_sequence<machine::TrapCount>{});

std::vector<int> served_keys() {
    std::vector<int> keys;
    for (const auto& s : served_log)
        keys.push_back(s.key);
    return keys;
}

// Stands in for transfer_control: leaves the handler by unwinding.
struct LeftForGood {};
void leave_for_good() {
    throw LeftForGood{};
}

class KeyTrapsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The keyboard thread runs in some tests; death tests must not fork with it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        machine::reset_key_traps();
        served_log.clear();
    }
    void TearDown() override { machine::reset_key_traps(); }
};

TEST_F(KeyTrapsTest, WalksTheStateTable) {
    // Off: a press is not consumed and sets nothing.
    EXPECT_FALSE(machine::intercept_key_press(1));
    EXPECT_FALSE(test_support::key_trap_pending(1));
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::Off);

    // Off -> On; enabling again changes nothing.
    machine::enable_key_trap(1);
    machine::enable_key_trap(1);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
    EXPECT_FALSE(machine::trap_ready());

    // Registering a handler leaves the flags alone.
    machine::set_key_handler(1, recorder[0]);
    EXPECT_FALSE(machine::trap_ready());

    // On: a press is consumed and marks the key pending.
    EXPECT_TRUE(machine::intercept_key_press(1));
    EXPECT_TRUE(test_support::key_trap_pending(1));
    EXPECT_TRUE(machine::trap_ready());

    // Served: held back and no longer pending while the handler runs, On after it returns.
    machine::poll_key_traps();
    ASSERT_EQ(served_log.size(), 1u);
    EXPECT_EQ(served_log[0].state, KeyTrapState::HeldBack);
    EXPECT_FALSE(served_log[0].pending);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
    EXPECT_FALSE(machine::trap_ready());
    EXPECT_EQ(test_support::open_handler_activations(), 0);

    // Nothing pending: a poll does nothing.
    machine::poll_key_traps();
    EXPECT_EQ(served_log.size(), 1u);

    // Numbers no key maps to are never consumed.
    EXPECT_FALSE(machine::intercept_key_press(0));
    EXPECT_FALSE(machine::intercept_key_press(32));
}

TEST_F(KeyTrapsTest, ServesOneKeyPerPollInServiceOrder) {
    for (int key = machine::TrapCount; key >= 1; --key) {
        machine::enable_key_trap(key);
        machine::set_key_handler(key, recorder[key - 1]);
        EXPECT_TRUE(machine::intercept_key_press(key));
    }
    for (std::size_t poll = 1; poll <= machine::TrapCount; ++poll) {
        machine::poll_key_traps();
        EXPECT_EQ(served_log.size(), poll);
    }
    EXPECT_EQ(served_keys(),
              (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 30, 31,
                                15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_FALSE(machine::trap_ready());
}

TEST_F(KeyTrapsTest, RepeatedPressesMergeIntoOne) {
    machine::enable_key_trap(1);
    machine::set_key_handler(1, recorder[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(machine::intercept_key_press(1));
    machine::poll_key_traps();
    machine::poll_key_traps();
    EXPECT_EQ(served_keys(), std::vector<int>{1});
}

TEST_F(KeyTrapsTest, PressWithoutHandlerWaitsAndDoesNotBlockOthers) {
    machine::enable_key_trap(1);
    machine::enable_key_trap(2);
    machine::set_key_handler(2, recorder[1]);
    EXPECT_TRUE(machine::intercept_key_press(1));

    machine::poll_key_traps();
    EXPECT_TRUE(served_log.empty());
    EXPECT_TRUE(test_support::key_trap_pending(1));
    EXPECT_TRUE(machine::trap_ready());

    // A later key with a handler is served past the waiting one.
    EXPECT_TRUE(machine::intercept_key_press(2));
    machine::poll_key_traps();
    EXPECT_EQ(served_keys(), std::vector<int>{2});
    EXPECT_TRUE(machine::trap_ready());

    machine::set_key_handler(1, recorder[0]);
    machine::poll_key_traps();
    EXPECT_EQ(served_keys(), (std::vector<int>{2, 1}));
    EXPECT_FALSE(machine::trap_ready());
}

TEST_F(KeyTrapsTest, HandlerThatLeavesForGoodKeepsItsKeyHeldBack) {
    machine::enable_key_trap(1);
    machine::set_key_handler(1, leave_for_good);
    machine::intercept_key_press(1);
    EXPECT_THROW(machine::poll_key_traps(), LeftForGood);
    EXPECT_EQ(test_support::open_handler_activations(), 0);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::HeldBack);

    // Held back: presses are consumed and remembered, enabling is ignored, nothing is served.
    EXPECT_TRUE(machine::intercept_key_press(1));
    machine::enable_key_trap(1);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::HeldBack);
    EXPECT_TRUE(test_support::key_trap_pending(1));
    EXPECT_FALSE(machine::trap_ready());
    machine::poll_key_traps();

    // Finishing serves the remembered press with the handler registered by then.
    machine::set_key_handler(1, recorder[0]);
    machine::finish_key_handler(1);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
    EXPECT_TRUE(machine::trap_ready());
    machine::poll_key_traps();
    EXPECT_EQ(served_keys(), std::vector<int>{1});
}

TEST_F(KeyTrapsTest, DiscardThenFinishDropsThePressMadeWhileHeldBack) {
    machine::enable_key_trap(1);
    machine::set_key_handler(1, leave_for_good);
    machine::intercept_key_press(1);
    EXPECT_THROW(machine::poll_key_traps(), LeftForGood);
    machine::intercept_key_press(1);

    machine::set_key_handler(1, recorder[0]);
    machine::discard_key_press(1);
    machine::finish_key_handler(1);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
    EXPECT_FALSE(test_support::key_trap_pending(1));
    EXPECT_FALSE(machine::trap_ready());
    machine::poll_key_traps();
    EXPECT_TRUE(served_log.empty());

    // Finishing a key that is not held back changes nothing.
    machine::finish_key_handler(1);
    machine::finish_key_handler(3);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
    EXPECT_EQ(machine::key_trap_state(3), KeyTrapState::Off);

    // Discarding the press of an On key that waits for a handler settles trap_ready.
    machine::enable_key_trap(3);
    machine::intercept_key_press(3);
    EXPECT_TRUE(machine::trap_ready());
    machine::discard_key_press(3);
    EXPECT_FALSE(machine::trap_ready());
}

// F1's handler presses F1 and F2 and polls once: F2 is served inside it, the
// F1 press only after F1's handler has returned.
int nested_depth_seen = 0;
void press_both_and_poll() {
    record<1>();
    machine::intercept_key_press(1);
    machine::intercept_key_press(2);
    machine::set_key_handler(1, recorder[0]);
    machine::poll_key_traps();
}
void note_depth_2() {
    record<2>();
    nested_depth_seen = test_support::open_handler_activations();
}

TEST_F(KeyTrapsTest, ReturningHandlerNestsAndItsKeyIsServedAgainAfterwards) {
    machine::enable_key_trap(1);
    machine::enable_key_trap(2);
    machine::set_key_handler(1, press_both_and_poll);
    machine::set_key_handler(2, note_depth_2);
    machine::intercept_key_press(1);

    machine::poll_key_traps();
    EXPECT_EQ(served_keys(), (std::vector<int>{1, 2}));
    EXPECT_EQ(nested_depth_seen, 2);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
    EXPECT_TRUE(machine::trap_ready());

    machine::poll_key_traps();
    EXPECT_EQ(served_keys(), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(test_support::open_handler_activations(), 0);
}

// Re-enters itself through its own key until `nesting_goal` activations are open.
int nesting_goal = 0;
int deepest_nesting = 0;
void nest_again() {
    deepest_nesting = std::max(deepest_nesting, test_support::open_handler_activations());
    if (test_support::open_handler_activations() >= nesting_goal) return;
    machine::finish_key_handler(1);
    machine::intercept_key_press(1);
    machine::poll_key_traps();
}

void nest_to(int goal) {
    nesting_goal = goal;
    deepest_nesting = 0;
    machine::enable_key_trap(1);
    machine::set_key_handler(1, nest_again);
    machine::intercept_key_press(1);
    machine::poll_key_traps();
}

TEST_F(KeyTrapsTest, ThirtySixActivationsMayBeOpen) {
    nest_to(machine::HandlerReserve);
    EXPECT_EQ(deepest_nesting, 36);
    EXPECT_EQ(test_support::open_handler_activations(), 0);
    EXPECT_EQ(machine::key_trap_state(1), KeyTrapState::On);
}

TEST_F(KeyTrapsTest, ThirtySeventhActivationIsError201) {
    EXPECT_EXIT(
        {
            report_on_stderr();
            nest_to(machine::HandlerReserve + 1);
            std::_Exit(0);
        },
        exited, "Error 201");
}

TEST_F(KeyTrapsTest, TrapNumberOutOfRangeIsError5) {
    const std::pair<const char*, void (*)(int)> operations[] = {
        {"enable_key_trap", [](int key) { machine::enable_key_trap(key); }},
        {"set_key_handler", [](int key) { machine::set_key_handler(key, recorder[0]); }},
        {"finish_key_handler", [](int key) { machine::finish_key_handler(key); }},
        {"discard_key_press", [](int key) { machine::discard_key_press(key); }},
    };
    for (const auto& [name, operation] : operations)
        for (int key : {0, 32, -1}) {
            SCOPED_TRACE(testing::Message() << name << "(" << key << ")");
            EXPECT_EXIT(
                {
                    report_on_stderr();
                    operation(key);
                    std::_Exit(0);
                },
                exited, "Error 5 ");
        }
}

// --- Recording from another thread -------------------------------------------

std::array<std::atomic<int>, 3> handler_calls;
std::atomic<int> stress_serves{0};

void count_call_1() {
    ++handler_calls[1];
    // Now and then leave for good, as the program's own handlers do.
    if (++stress_serves % 7 == 0) throw LeftForGood{};
}
void count_call_2() {
    ++handler_calls[2];
    if (++stress_serves % 5 == 0) throw LeftForGood{};
}

void poll_as_the_program_does() {
    try {
        machine::poll_key_traps();
    } catch (const LeftForGood&) {
        machine::finish_key_handler(1);
        machine::finish_key_handler(2);
    }
}

TEST_F(KeyTrapsTest, PressesFromAnotherThreadAreNeitherLostNorInvented) {
    constexpr int Presses = test_support::runs_of(40000, 8);
    for (auto& calls : handler_calls)
        calls = 0;
    machine::enable_key_trap(1);
    machine::enable_key_trap(2);
    machine::set_key_handler(1, count_call_1);
    machine::set_key_handler(2, count_call_2);

    // Each press comes once the key's last one has been served, so every press
    // is one serve: a press dropped, or one counted twice, shows in the totals.
    std::array<int, 3> presses{};
    int refused = 0;
    bool every_press_served = true;
    std::atomic<bool> recording_done{false};
    std::thread keyboard([&] {
        for (int i = 0; i < Presses && every_press_served; ++i) {
            const int key = (i / 3) % 2 + 1;
            every_press_served = eventually([key] { return !test_support::key_trap_pending(key); },
                                            std::chrono::seconds(10), std::chrono::seconds(0));
            if (!machine::intercept_key_press(key)) ++refused;
            ++presses[key];
        }
        recording_done = true;
    });
    while (!recording_done) {
        poll_as_the_program_does();
        machine::enable_key_trap(1 + stress_serves % 2);
    }
    keyboard.join();
    while (machine::trap_ready())
        poll_as_the_program_does();

    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(every_press_served);
    for (int key : {1, 2}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(test_support::key_trap_pending(key));
        EXPECT_EQ(machine::key_trap_state(key), KeyTrapState::On);
        EXPECT_EQ(handler_calls[key], presses[key]);
    }
    EXPECT_EQ(test_support::open_handler_activations(), 0);
}

// --- A key that arrives --------------------------------------------------------

// Whatever host hands a key in: a press of a key whose trap is armed goes to
// the trap and never reaches the queue, every other key is queued in order,
// and the program is woken either way.
TEST_F(KeyTrapsTest, AKeyThatArrivesGoesToItsArmedTrapOrElseToTheQueue) {
    using machine::Keystroke;
    const Keystroke f1 = machine::key(machine::KeyId::F1);
    const Keystroke up = machine::key(machine::KeyId::Up);
    const Keystroke letter = machine::character_key('a');
    const struct {
        const char* what;
        std::vector<Keystroke> arrived;
        std::vector<Keystroke> queued;
        bool f1_taken;
    } cases[] = {
        {"F1's trap armed", {f1}, {}, true},
        {"among other keys", {letter, f1, up}, {letter, up}, true},
        {"no trap for a character", {letter}, {letter}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine::reset_key_traps();
        test_support::clear_keyboard_queue();
        machine::enable_key_trap(1);
        const auto events_before = machine::event_count();
        machine::keys_arrived(c.arrived);
        EXPECT_NE(machine::event_count(), events_before) << "the program was not woken";
        EXPECT_EQ(test_support::key_trap_pending(1), c.f1_taken);
        std::vector<Keystroke> queued;
        while (!machine::keyboard_queue_empty())
            queued.push_back(machine::read_key());
        EXPECT_EQ(queued, c.queued);
    }
    // Its trap off, F1 is a key like any other.
    machine::reset_key_traps();
    machine::key_arrived(f1);
    ASSERT_FALSE(machine::keyboard_queue_empty());
    EXPECT_EQ(machine::read_key(), f1);
    EXPECT_FALSE(machine::trap_ready());
}

// --- The keyboard thread -----------------------------------------------------

class KeyboardLayerTest : public KeyTrapsTest {
  protected:
    void SetUp() override {
        KeyTrapsTest::SetUp();
        test_support::clear_keyboard_queue();
        // Close-on-exec: a death test's child must not inherit our write end.
        ASSERT_EQ(pipe2(input_, O_CLOEXEC), 0);
    }
    void TearDown() override {
        host::posix::stop_keyboard_layer();
        for (int& fd : input_)
            if (fd >= 0) close(fd);
        test_support::clear_keyboard_queue();
        KeyTrapsTest::TearDown();
    }
    void type(std::string_view bytes) {
        ASSERT_EQ(write(input_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int input_[2] = {-1, -1};
};

TEST_F(KeyboardLayerTest, TakesArmedTrapKeysAndQueuesTheRest) {
    machine::enable_key_trap(1);
    ASSERT_TRUE(host::posix::start_keyboard_layer(input_[0]));
    type("\x1bOP");
    type("ab");
    ASSERT_TRUE(eventually([] { return test_support::key_trap_pending(1); }));
    ASSERT_TRUE(eventually([] { return !machine::keyboard_queue_empty(); }));
    EXPECT_EQ(machine::read_key(), machine::character_key('a'));
    ASSERT_TRUE(eventually([] { return !machine::keyboard_queue_empty(); }));
    EXPECT_EQ(machine::read_key(), machine::character_key('b'));
    host::posix::stop_keyboard_layer();
    EXPECT_TRUE(machine::keyboard_queue_empty());
}

TEST_F(KeyboardLayerTest, TrapKeyThatIsOffGoesToTheQueue) {
    ASSERT_TRUE(host::posix::start_keyboard_layer(input_[0]));
    type("\x1bOP");
    ASSERT_TRUE(eventually([] { return !machine::keyboard_queue_empty(); }));
    EXPECT_EQ(machine::read_key().id, machine::KeyId::F1);
    EXPECT_FALSE(test_support::key_trap_pending(1));
}

TEST_F(KeyboardLayerTest, StoppingTwiceOrWithoutStartIsHarmless) {
    host::posix::stop_keyboard_layer();
    ASSERT_TRUE(host::posix::start_keyboard_layer(input_[0]));
    host::posix::stop_keyboard_layer();
    host::posix::stop_keyboard_layer();
    // The layer can be started again after a stop.
    ASSERT_TRUE(host::posix::start_keyboard_layer(input_[0]));
    type("x");
    ASSERT_TRUE(eventually([] { return !machine::keyboard_queue_empty(); }));
}

TEST_F(KeyboardLayerTest, ClosedInputLosesTheTerminal) {
    // Ends through the terminal_lost given (exit 42); reaching the deadline exits 77 instead.
    EXPECT_EXIT(
        {
            host::posix::start_keyboard_layer(input_[0], render::GlyphEncoding::utf8(),
                                              [] { std::_Exit(42); });
            close(input_[1]);
            eventually([] { return false; });
            std::_Exit(77);
        },
        ::testing::ExitedWithCode(42), "");
}

} // namespace
