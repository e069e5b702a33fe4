// The host's frame pacing on a platform whose clock the test moves: how
// often a loop of changes reads the clock, when its frames go out, and the
// program's clock across a stop.
#include "host/frame_pacing.h"
#include "host/host.h"
#include "machine/host_hooks.h"
#include "machine/program_control.h"
#include "machine/step_clock.h"
#include "machine/text_screen.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

using host::Platform;
using host::WindowSize;

constexpr std::int64_t FrameIntervalNs = 1'000'000'000 / 60;

// The test's routine is over: it unwinds out of the run.
struct Finished {};

class ClockedPlatform final : public Platform {
  public:
    std::int64_t now = 1'000'000'000;
    int clock_reads = 0;
    std::vector<std::int64_t> writes;    // when each write came
    std::vector<std::int64_t> deadlines; // of each wait
    // What happens during a wait; without it, time moves on to the deadline.
    std::function<void(std::int64_t deadline)> during_wait;

    long write(std::string_view bytes) override {
        writes.push_back(now);
        return static_cast<long>(bytes.size());
    }
    bool write_before(std::string_view, std::int64_t) override { return true; }
    WindowSize window_size() override { return {}; }
    std::int64_t line_bytes_per_second() override { return 0; }
    std::int64_t now_ns() override {
        ++clock_reads;
        return now;
    }
    void wait(std::int64_t deadline_ns, bool) override {
        deadlines.push_back(deadline_ns);
        if (during_wait) {
            during_wait(deadline_ns);
        } else {
            ASSERT_GE(deadline_ns, 0) << "a wait that nothing ends";
            now = std::max(now, deadline_ns);
        }
    }
    void wake() override {}
    bool enter_program_modes() override { return true; }
    bool restore_modes(bool) override { return false; }
    void stop_input() override {}
    [[noreturn]] void exit(int) override { throw Finished{}; }
};

ClockedPlatform platform;

class FramePacing : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::attach(platform, render::TerminalCapabilities{}, render::GlyphEncoding::utf8());
        ASSERT_TRUE(host::take_terminal());
    }

    void SetUp() override {
        platform.during_wait = nullptr;
        platform.deadlines.clear();
    }

    // Runs `routine` as the program, with the first frame already out.
    static void run(machine::Routine routine) {
        try {
            host::run(routine);
        } catch (const Finished&) {}
    }
};

// Shows the frames held since the start: a wait presents.
void show_first_frame() {
    const std::uint32_t seen = machine::event_count();
    machine::signal_event();
    machine::wait_for_event(seen);
    platform.writes.clear();
    platform.clock_reads = 0;
}

// A change offered each pass, as fast as a loop makes them: 60 ms of them.
constexpr int Passes = 2'000'000;
constexpr std::int64_t PassNs = 30;

void tight_loop_of_changes() {
    show_first_frame();
    const std::int64_t start = platform.now;
    for (int pass = 0; pass < Passes; ++pass) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, pass).ptr;
        machine::move_cursor(1, 1);
        machine::print_text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        // As the machine offers the screen at rest in a long run that is not paced.
        machine::run_at_rest(machine::Unpaced);
        platform.now += PassNs;
    }
    // The frames of the loop: one as each frame interval since the last
    // frame ends, on time to within a pass.
    EXPECT_EQ(platform.writes.size(), 3u);
    std::int64_t last_frame = start;
    for (const std::int64_t frame : platform.writes) {
        EXPECT_GE(frame, last_frame + FrameIntervalNs);
        EXPECT_LE(frame, last_frame + FrameIntervalNs + PassNs);
        last_frame = frame;
    }
    // A few dozen looks at the clock a frame, not one a change.
    EXPECT_LE(platform.clock_reads, 4 * 50) << "for " << Passes << " changes";
    throw Finished{};
}

TEST_F(FramePacing, LoopOfChangesReadsTheClockOnlyNearTheFramesAndShowsThemOnTime) {
    run(tight_loop_of_changes);
}

// A paced run's drawing due before a frame may be made shows once it may:
// the sleep for it lasts until then, and what it was for is not left for
// the next sleep.
void paced_step_right_after_a_frame() {
    show_first_frame();
    const std::int64_t first_frame = platform.now;
    machine::move_cursor(2, 1);
    machine::print_text("step");
    platform.now += 1'000'000;
    EXPECT_TRUE(machine::run_at_rest(machine::steady_clock_ns()));
    ASSERT_EQ(platform.writes.size(), 1u);
    EXPECT_EQ(platform.writes[0], first_frame + FrameIntervalNs);
    throw Finished{};
}

TEST_F(FramePacing, PacedSleepLastsUntilAFrameMayBeMade) {
    // The last test's frame is long past.
    platform.now += FrameIntervalNs;
    run(paced_step_right_after_a_frame);
}

// The program's clock stands from a stop to the resume; a sleep during the
// stop waits for the resume's event alone, and one after it ends at its
// moment plus the time stopped.
TEST_F(FramePacing, ProgramClockStandsWhileStopped) {
    constexpr std::int64_t Stopped = 2'000'000'000;
    constexpr std::int64_t Step = 10'000'000;
    const std::int64_t stopped_at = machine::steady_clock_ns();
    host::stop_program_clock();
    platform.now += Stopped;
    EXPECT_EQ(machine::steady_clock_ns(), stopped_at);

    platform.during_wait = [&](std::int64_t deadline) {
        EXPECT_EQ(deadline, -1) << "a sleep while stopped has no moment on the steady clock";
        host::start_program_clock();
        machine::signal_event();
    };
    machine::sleep_until_ns(stopped_at + Step);
    ASSERT_EQ(platform.deadlines.size(), 1u);
    EXPECT_EQ(machine::steady_clock_ns(), stopped_at);

    platform.during_wait = nullptr;
    const std::int64_t resumed_at = platform.now;
    machine::sleep_until_ns(stopped_at + Step);
    ASSERT_EQ(platform.deadlines.size(), 2u);
    EXPECT_EQ(platform.deadlines[1], resumed_at + Step);
    EXPECT_EQ(machine::steady_clock_ns(), stopped_at + Step);
}

} // namespace
