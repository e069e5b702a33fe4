// The number conversions beside the standard library's on the same inputs.
#include "machine/number_text.h"

#include <benchmark/benchmark.h>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Half values the program meets (scores, letter numbers, months), half any
// finite single-precision value.
const std::vector<float>& inputs() {
    // Built once, at the first call, and shared by the benchmarks below. The fixed seed makes
    // every run draw the same values, so figures from different runs can be compared.
    static const std::vector<float> values = [] {
        std::mt19937 random(7);
        std::vector<float> result;
        while (result.size() < 4096) {
            float value = 0;
            if (result.size() % 2 == 0) {
                // Even positions hold 0 to 999.999 in thousandths: a draw of 5123456 leaves 123456
                // and gives 123.456.
                value = static_cast<float>(random() % 1000000) / 1000.0f;
            } else {
                value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
                // Infinities and NaNs are drawn again. The size stays odd meanwhile, so the two
                // kinds keep alternating.
                if (!std::isfinite(value)) continue;
            }
            result.push_back(value);
        }
        return result;
    }();
    return values;
}

// The same values as text with seven significant digits.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> result = [] {
        std::vector<std::string> strings;
        char buffer[32];
        for (float value : inputs()) {
            // General format turns to an exponent once seven digits cannot hold the whole part:
            // 1234567 stays as it is, 12345678 becomes 1.234568e+07. Even with a sign and exponent
            // this fits in 32 characters. No null is written, so the end pointer sets the string's
            // length.
            const auto end =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7)
                    .ptr;
            strings.emplace_back(buffer, end);
        }
        return strings;
    }();
    return result;
}

void BM_FormatNumber(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine::format_number(inputs()[i]));
        i = (i + 1) % inputs().size();
    }
}
BENCHMARK(BM_FormatNumber);

void BM_ToCharsShortest(benchmark::State& state) {
    char buffer[32];
    std::size_t i = 0;
    for (auto _ : state) {
        // Without a precision, this writes the fewest digits that read back as the same float, up
        // to nine.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, inputs()[i]);
        benchmark::DoNotOptimize(result);
        // The characters count as used too, so the compiler cannot drop writing them.
        benchmark::DoNotOptimize(buffer);
        i = (i + 1) % inputs().size();
    }
}
BENCHMARK(BM_ToCharsShortest);

void BM_ToCharsPrecision7(benchmark::State& state) {
    char buffer[32];
    std::size_t i = 0;
    for (auto _ : state) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, inputs()[i],
                                    std::chars_format::general, 7);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(buffer);
        i = (i + 1) % inputs().size();
    }
}
BENCHMARK(BM_ToCharsPrecision7);

void BM_ParseNumber(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine::parse_number(texts()[i]));
        i = (i + 1) % texts().size();
    }
}
BENCHMARK(BM_ParseNumber);

void BM_FromCharsFloat(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts()[i];
        float value = 0;
        // Seven digits do not identify every float, so the result may differ slightly from the
        // value in inputs().
        auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % texts().size();
    }
}
BENCHMARK(BM_FromCharsFloat);

} // namespace
