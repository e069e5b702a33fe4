// A frame goes out at most 60 times a second: a full repaint after a start or
// resize, and otherwise the small difference the bar makes at each step.
#include "machine/text_screen.h"
#include "render/frame_writer.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>

namespace {

using machine::TextGrid;
using render::Frame;
using render::FrameWriter;

void print_at(TextGrid& screen, int row, int column, std::string_view text) {
    screen.move_cursor(row, column);
    screen.print_text(text);
    screen.end_line();
}

// A result screen with the bar standing at `bar_end` (its end mark's column):
// several colours, box glyphs that take three UTF-8 bytes, and blank runs.
Frame result_screen_frame(int bar_end) {
    TextGrid screen;
    screen.set_colour(3, 9);
    screen.clear_screen();
    screen.set_colour(14, 0);
    print_at(screen, 1, 1, "CUPIDOMETRON - Elaboratore di Affinit\x85");
    screen.set_colour(3, 9);
    print_at(screen, 10, 12, "Calcolo delle affinit\x85 tra Mario e Anna");
    screen.set_colour(7, 0);
    print_at(screen, 14, 12, "0^^^^^^^^^1o^^^^^^^^2o^^^^^^^^^^3o^^^^^^^^^4o^^^^^^^^^50");
    print_at(screen, 15, 13, std::string(54, ' '));
    screen.set_colour(5, 15);
    for (int column = 12; column <= bar_end; ++column)
        print_at(screen, 13, column, "\xDB\xBA");
    screen.set_colour(14, 9);
    print_at(screen, 23, 8, "Premi F1 per uscire da questo schifo, F2 per fare un nuovo test..");
    return render::frame_of(screen);
}

void full_repaint(benchmark::State& state, const render::TerminalCapabilities& capabilities) {
    const Frame frame = result_screen_frame(40);
    FrameWriter writer;
    writer.set_capabilities(capabilities);
    writer.set_terminal_size(25, 80);
    std::string out;
    for (auto _ : state) {
        writer.invalidate();
        out.clear();
        writer.write_frame(frame, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

// The common ANSI set: no erase in colour, no repeat (as tmux-256color).
void BM_FullRepaint(benchmark::State& state) {
    full_repaint(state, {});
}
BENCHMARK(BM_FullRepaint);

// Erasing in colour and repeating (as xterm-256color).
void BM_FullRepaintErasing(benchmark::State& state) {
    full_repaint(state, {.erase_uses_background = true,
                         .has_erase_characters = true,
                         .has_repeat = true,
                         .has_bright_backgrounds = true});
}
BENCHMARK(BM_FullRepaintErasing);

// The PC's own colours: every change of colour is a longer sequence.
void BM_FullRepaintTrueColour(benchmark::State& state) {
    full_repaint(state, {.colours = render::ColourMode::TrueColour});
}
BENCHMARK(BM_FullRepaintTrueColour);

// The bar grows by one column: two cells change (block over the old end mark,
// a new end mark). Alternating keeps every frame a real two-cell difference.
void BM_BarStepDiff(benchmark::State& state) {
    const Frame frames[2] = {result_screen_frame(35), result_screen_frame(36)};
    FrameWriter writer;
    writer.set_terminal_size(25, 80);
    std::string out;
    writer.write_frame(frames[0], out);
    int next = 1;
    for (auto _ : state) {
        out.clear();
        writer.write_frame(frames[next], out);
        benchmark::DoNotOptimize(out.data());
        next ^= 1;
    }
    // The bytes of a step that grows the bar: the loop's last frame may as
    // well have shrunk it, which takes other bytes.
    writer.write_frame(frames[0], out);
    out.clear();
    writer.write_frame(frames[1], out);
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_BarStepDiff);

// The comparison alone: the frame due shows what the terminal already shows.
void BM_NoChange(benchmark::State& state) {
    const Frame frame = result_screen_frame(40);
    FrameWriter writer;
    writer.set_terminal_size(25, 80);
    std::string out;
    writer.write_frame(frame, out);
    for (auto _ : state) {
        out.clear();
        writer.write_frame(frame, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_NoChange);

// What the runtime copies out of the screen model before each write.
void BM_FrameOf(benchmark::State& state) {
    TextGrid screen;
    for (auto _ : state) {
        Frame frame = render::frame_of(screen);
        benchmark::DoNotOptimize(&frame);
    }
}
BENCHMARK(BM_FrameOf);

} // namespace
