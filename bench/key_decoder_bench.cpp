// What typing costs between the terminal's bytes and the machine's keys, and
// what the key table costs once at start.
#include "render/key_decoder.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using render::KeyDecoder;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void decode(benchmark::State& state, std::string_view stream) {
    KeyDecoder decoder;
    std::vector<machine::Keystroke> keys;
    keys.reserve(stream.size());
    const KeyDecoder::TimePoint now{};
    for (auto _ : state) {
        keys.clear();
        decoder.feed(bytes_of(stream), now, keys);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// A name, its number and a month as a person types them, with the keys that
// edit them: text, Backspace, Enter, an arrow and an accented letter.
void BM_DecodeTyping(benchmark::State& state) {
    decode(state, "Romeo Montecchi\x7f\x7f\x1b[Dhi\r42\r7\rGiuli\xc3\xa0\r");
}
BENCHMARK(BM_DecodeTyping);

// Nothing but keys' sequences, every byte of them a step through the table.
void BM_DecodeSequences(benchmark::State& state) {
    decode(state, "\x1bOP\x1b[1;5A\x1b[24;2~\x1b[[B\x1b[3$\x1b\x1b[A\x1bOQ\x1b[M\x1b[2K");
}
BENCHMARK(BM_DecodeSequences);

// The table a terminal whose entry gives strings of its own decodes with:
// built once, before the first key.
void BM_BuildKeyTable(benchmark::State& state) {
    render::TerminalKeys keys;
    keys.add("\x1b[M", machine::key(machine::KeyId::F1));
    keys.add("\x1b[N", machine::key(machine::KeyId::F2));
    keys.add("\x1b[[Z", machine::key(machine::KeyId::F3));
    for (auto _ : state) {
        const render::KeyTable table(keys.strings());
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_BuildKeyTable);

} // namespace
