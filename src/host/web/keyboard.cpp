// The page calls these only while the program waits: one thread, so a
// callback never meets the program half-way through a step.
#include "host/web/keyboard.h"

#include "host/host.h"
#include "host/typed_input.h"
#include "host/web/bridge.h"
#include "render/glyph_encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emscripten.h>
#include <optional>
#include <span>
#include <string_view>

namespace host::web {
namespace {

// The page copies typed bytes here, at most this many at a time.
constexpr std::size_t InputChunk = 256;

std::array<std::uint8_t, InputChunk> input_chunk{};
bool input_open = true;

host::TypedInput& typed_input() {
    // The page hands over what is typed as UTF-8.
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

// The modifiers of a key event, as the page numbers them.
constexpr int PageShift = 1;
constexpr int PageAlt = 2;
constexpr int PageCtrl = 4;

std::uint8_t modifiers_of(int page_modifiers) {
    std::uint8_t modifiers = 0;
    if ((page_modifiers & PageShift) != 0) modifiers |= machine::modifier::Shift;
    if ((page_modifiers & PageAlt) != 0) modifiers |= machine::modifier::Alt;
    if ((page_modifiers & PageCtrl) != 0) modifiers |= machine::modifier::Ctrl;
    return modifiers;
}

// Keys by their names on the page (KeyboardEvent.key).
struct NamedKey {
    std::string_view name;
    machine::KeyId id;
};

constexpr NamedKey KeysWithoutCode[] = {
    {"F1", machine::KeyId::F1},          {"F2", machine::KeyId::F2},
    {"F3", machine::KeyId::F3},          {"F4", machine::KeyId::F4},
    {"F5", machine::KeyId::F5},          {"F6", machine::KeyId::F6},
    {"F7", machine::KeyId::F7},          {"F8", machine::KeyId::F8},
    {"F9", machine::KeyId::F9},          {"F10", machine::KeyId::F10},
    {"F11", machine::KeyId::F11},        {"F12", machine::KeyId::F12},
    {"ArrowUp", machine::KeyId::Up},     {"ArrowDown", machine::KeyId::Down},
    {"ArrowLeft", machine::KeyId::Left}, {"ArrowRight", machine::KeyId::Right},
    {"Home", machine::KeyId::Home},      {"End", machine::KeyId::End},
    {"Insert", machine::KeyId::Insert},  {"Delete", machine::KeyId::Delete},
    {"PageUp", machine::KeyId::PageUp},  {"PageDown", machine::KeyId::PageDown},
};

struct CodedKey {
    std::string_view name;
    std::uint8_t code;
};

constexpr CodedKey KeysWithCode[] = {
    {"Enter", machine::EnterCode},
    {"Backspace", machine::BackspaceCode},
    {"Escape", machine::EscCode},
};

template <typename Key, std::size_t N>
const Key* find_name(const Key (&table)[N], std::string_view name) {
    const auto* found = std::find_if(std::begin(table), std::end(table),
                                     [&](const Key& k) { return k.name == name; });
    return found == std::end(table) ? nullptr : found;
}

// A key with a character code, as the key decoder reads what a
// terminal sends for it: Shift and Ctrl send the same byte, Alt an Esc
// before it, which takes the code away, but for Esc itself.
machine::Keystroke coded_key(std::uint8_t code, std::uint8_t modifiers) {
    if ((modifiers & machine::modifier::Alt) == 0) return machine::character_key(code);
    if (code == machine::EscCode) return {machine::KeyId::Character, code, machine::modifier::Alt};
    return machine::key(machine::KeyId::Other, machine::modifier::Alt);
}

// Ctrl with a letter types its control code (Ctrl+R: 18).
std::optional<std::uint8_t> control_code(std::string_view name) {
    constexpr std::uint8_t ControlOffset = 'A' - 1;
    constexpr std::uint8_t LowerCase = 'a' - 'A';
    if (name.size() != 1) return std::nullopt;
    auto letter = static_cast<std::uint8_t>(name.front());
    if (letter >= 'a' && letter <= 'z') letter -= LowerCase;
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return static_cast<std::uint8_t>(letter - ControlOffset);
}

// The key named, with the same keystroke the key decoder gives for what the
// terminal sends for it; nothing for a name that is not a key.
std::optional<machine::Keystroke> page_key(std::string_view name, std::uint8_t modifiers) {
    if (const auto* named = find_name(KeysWithoutCode, name))
        return machine::key(named->id, modifiers);
    if (const auto* coded = find_name(KeysWithCode, name)) return coded_key(coded->code, modifiers);
    if ((modifiers & machine::modifier::Ctrl) == 0) return std::nullopt;
    if (const auto code = control_code(name)) return coded_key(*code, modifiers);
    return std::nullopt;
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

// A key the page knows by its name (KeyboardEvent.key, `name_length`
// bytes in the input chunk) and its modifiers: the key itself, after what
// was typed before it, never as bytes to decode again.
EMSCRIPTEN_KEEPALIVE void cupidometron_key(std::size_t name_length, int modifiers) {
    if (!host::web::input_open) return;
    if (name_length > host::web::input_chunk.size()) return;
    const std::string_view name(reinterpret_cast<const char*>(host::web::input_chunk.data()),
                                name_length);
    if (const auto key = host::web::page_key(name, host::web::modifiers_of(modifiers)))
        host::web::typed_input().press(*key);
}

EMSCRIPTEN_KEEPALIVE void cupidometron_settle_keys(double page_ms) {
    if (!host::web::input_open) return;
    const auto deadline = host::web::typed_input().settle(host::web::ns_of(page_ms));
    host::web::settle_by(deadline, page_ms);
}

} // extern "C"
