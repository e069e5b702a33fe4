#pragma once
// The seam tests' platform: one thread, whose every wait runs the next event
// of a script (bytes typed, handed to its TypedInput as a page's callback or
// a reader thread would) and returns, as an event loop resumes the program;
// with nothing left to happen, time moves on to the wait's deadline. It keeps
// what goes out, and counts what the host asks of it.

#include "host/platform.h"
#include "host/typed_input.h"
#include "render/glyph_encoding.h"
#include "support/quit_on_f2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class ScriptedPlatform final : public host::Platform {
  public:
    // One frame as a platform that takes cells is given it.
    struct DrawnCells {
        std::vector<host::CellChange> cells;
        host::Cursor cursor;
    };

    // What is typed, one event per wait.
    std::deque<std::string> typed;
    // How far the clock moves at each event.
    std::int64_t event_interval_ns = 1'000'000;
    // The bytes the terminal takes through write before it stalls for good
    // (the hand-back's write_before still meets its deadline).
    std::size_t room = std::numeric_limits<std::size_t>::max();
    // Draws the cells itself instead of taking terminal bytes.
    bool cells = false;

    std::string written;
    std::vector<DrawnCells> frames;
    int waits = 0;
    int wakes = 0;
    int modes_set = 0;
    int modes_restored = 0;
    bool input_stopped = false;

    long write(std::string_view bytes) override {
        const std::size_t taken = std::min(room - std::min(room, written.size()), bytes.size());
        written.append(bytes.substr(0, taken));
        return static_cast<long>(taken);
    }
    bool write_before(std::string_view bytes, std::int64_t) override {
        written.append(bytes);
        return true;
    }
    bool takes_cells() const override { return cells; }
    void draw_cells(std::span<const host::CellChange> changed,
                    const host::Cursor& cursor) override {
        frames.push_back({{changed.begin(), changed.end()}, cursor});
    }
    host::WindowSize window_size() override { return {}; }
    std::int64_t line_bytes_per_second() override { return 0; }
    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool for_room) override {
        ++waits;
        if (for_room && room == std::numeric_limits<std::size_t>::max())
            ADD_FAILURE() << "waits for room on a terminal that always has it";
        if (typed.empty()) {
            // A program still waiting would wait forever.
            if (deadline_ns < 0) {
                ADD_FAILURE() << "waits for an event that never comes";
                throw Ended{-1};
            }
            now_ns_ = std::max(now_ns_, deadline_ns);
            return;
        }
        now_ns_ += event_interval_ns;
        const std::string bytes = typed.front();
        typed.pop_front();
        // The callback runs while the program is suspended in its wait.
        (void)input_.arrived({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                             now_ns_);
    }
    void wake() override { ++wakes; }
    bool enter_program_modes() override {
        ++modes_set;
        return true;
    }
    bool restore_modes(bool) override { // nothing dropped
        ++modes_restored;
        return false;
    }
    void stop_input() override { input_stopped = true; }
    [[noreturn]] void exit(int status) override { throw Ended{status}; }

  private:
    host::TypedInput input_{render::GlyphEncoding::utf8()};
    std::int64_t now_ns_ = 1'000'000'000;
};

} // namespace test_support
