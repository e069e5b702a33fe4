// Typed bytes from the page's terminal, with the time they came, to the
// program's keys. The page calls these only while the program waits.
#include "console/typed_keys.h"
#include "host/web/page_bridge.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <emscripten.h>

namespace {

// The page copies typed bytes here, at most this many at a time.
constexpr std::size_t InputChunk = 256;
std::array<std::uint8_t, InputChunk> input_chunk{};

console::TypedKeys& typed_keys() {
    // xterm.js hands over what is typed as UTF-8.
    static console::TypedKeys keys(console::GlyphEncoding::utf8());
    return keys;
}

// A page time (performance.now(), in milliseconds) on the steady clock, which
// runs on the same time line in a page.
console::KeyDecoder::TimePoint time_point_of(double page_ms) {
    using PageMs = std::chrono::duration<double, std::milli>;
    return console::KeyDecoder::TimePoint(
        std::chrono::duration_cast<console::KeyDecoder::Clock::duration>(PageMs(page_ms)));
}

// An Esc that waits for what follows it is settled when its time is up.
void ask_to_settle(double page_ms) {
    const auto deadline = typed_keys().deadline();
    if (!deadline) return;
    const auto left = std::chrono::duration<double, std::milli>(*deadline - time_point_of(page_ms));
    web_host::settle_keys_after(left.count() > 0 ? left.count() : 0);
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* cupidometron_input_chunk() {
    return input_chunk.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t cupidometron_input_chunk_size() {
    return input_chunk.size();
}

// `count` bytes in the input chunk, typed at `page_ms`.
EMSCRIPTEN_KEEPALIVE void cupidometron_typed(std::size_t count, double page_ms) {
    if (count > input_chunk.size()) count = input_chunk.size();
    typed_keys().take(std::span(input_chunk.data(), count), time_point_of(page_ms));
    ask_to_settle(page_ms);
}

EMSCRIPTEN_KEEPALIVE void cupidometron_settle_keys(double page_ms) {
    typed_keys().settle(time_point_of(page_ms));
    ask_to_settle(page_ms);
}

} // extern "C"
