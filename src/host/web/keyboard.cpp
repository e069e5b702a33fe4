// The page calls these only while the program waits: one thread, so a
// callback never meets the program half-way through a step.
#include "host/web/keyboard.h"

#include "host/host.h"
#include "host/typed_input.h"
#include "host/web/bridge.h"
#include "render/glyph_encoding.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emscripten.h>
#include <span>

namespace host::web {
namespace {

// The page copies typed bytes here, at most this many at a time.
constexpr std::size_t InputChunk = 256;

std::array<std::uint8_t, InputChunk> input_chunk{};
bool input_open = true;

host::TypedInput& typed_input() {
    // xterm.js hands over what is typed as UTF-8.
    static host::TypedInput input(render::GlyphEncoding::utf8());
    return input;
}

// A page time (performance.now(), in milliseconds) on the platform's clock,
// which runs on the same time line in a page.
std::int64_t ns_of(double page_ms) {
    return std::llround(page_ms * host::web::NsPerMs);
}

// An Esc that waits for what follows it is settled when its time is up.
void settle_by(std::int64_t deadline_ns, double page_ms) {
    if (deadline_ns < 0) return;
    const double left_ms = static_cast<double>(deadline_ns - ns_of(page_ms)) / host::web::NsPerMs;
    host::web::settle_keys_after(left_ms > 0 ? left_ms : 0);
}

} // namespace

void stop_typed_input() {
    input_open = false;
}

} // namespace host::web

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* cupidometron_input_chunk() {
    return host::web::input_chunk.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t cupidometron_input_chunk_size() {
    return host::web::input_chunk.size();
}

// `count` bytes in the input chunk, typed at `page_ms`. `whole`: the last
// of what one key event gave. A terminal's bytes come apart on the line, so
// a lone Esc waits to see whether more of its sequence follows; the page's
// key events never split, so an Esc that ends one is the Esc key at once,
// whatever comes next and however soon.
EMSCRIPTEN_KEEPALIVE void cupidometron_typed(std::size_t count, double page_ms, bool whole) {
    if (!host::web::input_open) return;
    if (count > host::web::input_chunk.size()) count = host::web::input_chunk.size();
    auto deadline = host::web::typed_input().arrived(
        std::span(host::web::input_chunk.data(), count), host::web::ns_of(page_ms));
    // Settled as if its wait were over.
    if (whole && deadline >= 0) deadline = host::web::typed_input().settle(deadline);
    host::web::settle_by(deadline, page_ms);
}

EMSCRIPTEN_KEEPALIVE void cupidometron_settle_keys(double page_ms) {
    if (!host::web::input_open) return;
    const auto deadline = host::web::typed_input().settle(host::web::ns_of(page_ms));
    host::web::settle_by(deadline, page_ms);
}

} // extern "C"
