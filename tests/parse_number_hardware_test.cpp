// parse_number's scaling step, the mantissa it read times a power of ten,
// against the same product computed by the processor's own 80-bit unit:
// every bit of every value must agree. The scanning before it is checked
// against correctly rounded conversions in number_text_test.
#include "support/hardware_extended.h"
#include "support/machine_insides.h"
#include "support/parallel_run.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using machine::ExtendedReal;

#if EXTENDED_HARDWARE

// --- The scaling step in long double ----------------------------------------------

constexpr long double SmallPowersOfTen[8] = {1.0L,     10.0L,     100.0L,     1000.0L,
                                             10000.0L, 100000.0L, 1000000.0L, 10000000.0L};

// 10^(8 * 2^i), each the extended value nearest to it, as the compiler rounds them.
constexpr long double BinaryPowersOfTen[10] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                               1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};

long double hardware_scale(long double x, int n) {
    const unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    long double factor = SmallPowersOfTen[m % 8];
    unsigned steps = m / 8;
    for (int i = 0; steps != 0; ++i, steps >>= 1)
        if ((steps & 1) != 0) factor *= i < 10 ? BinaryPowersOfTen[i] : __builtin_huge_vall();
    return n >= 0 ? x * factor : x / factor;
}

// --- What parse_number scales ------------------------------------------------------

struct Random : SplitMix {
    int below(int n) { return static_cast<int>(SplitMix::below(static_cast<unsigned>(n))); }
};

// Up to 18 significant digits, as parse_number keeps them, often with
// trailing zeros.
std::uint64_t random_mantissa(Random& random) {
    std::uint64_t mantissa = 0;
    const int digits = 1 + random.below(18);
    const int zeros = random.below(4) == 0 ? random.below(digits) : 0;
    for (int i = 0; i < digits; ++i)
        mantissa =
            mantissa * 10 + static_cast<std::uint64_t>(i < digits - zeros ? random.below(10) : 0);
    return mantissa;
}

// The powers parse_number asks for lie between -4932 - 18 and 4932; most
// draws go near the ends, where the products leave the extended range.
int random_power(Random& random) {
    constexpr int Highest = 4932;
    constexpr int Lowest = -4932 - 18;
    switch (random.below(4)) {
    case 0: return random.below(81) - 40;
    case 1: return Highest - random.below(60);
    case 2: return Lowest + random.below(80);
    default: return Lowest + random.below(Highest - Lowest + 1);
    }
}

// Scalings per run: PARSE_NUMBER_SCALINGS overrides the small count CI runs.
std::uint64_t scaling_count() {
    if (const char* text = std::getenv("PARSE_NUMBER_SCALINGS"))
        return std::strtoull(text, nullptr, 10);
    return 1000000;
}

std::uint16_t x87_control_word() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

TEST(ParseNumberAgainstHardware, EveryScalingGivesTheSame80Bits) {
    // The reference computes with the unit as the process starts it: a
    // 64-bit significand, rounding to nearest.
    ASSERT_EQ(x87_control_word() & 0x0F00, 0x0300);
    const std::uint64_t count = scaling_count();
    Findings differences;
    const auto run =
        run_on_every_core(count, 1 << 14, [&](std::uint64_t first, std::uint64_t last) {
            Random random{{first * 0x2545F4914F6CDD1Dull + 7}};
            for (std::uint64_t i = first; i < last; ++i) {
                const std::uint64_t mantissa = random_mantissa(random);
                const int power = random_power(random);
                const auto ours = test_support::scale_by_power_of_ten(
                    ExtendedReal::from_unsigned(mantissa), power);
                const auto theirs =
                    from_hardware(hardware_scale(static_cast<long double>(mantissa), power));
                if (ours != theirs)
                    differences.add(std::to_string(mantissa) + "e" + std::to_string(power) +
                                    " gives " + ::testing::PrintToString(ours) + ", the unit " +
                                    ::testing::PrintToString(theirs));
            }
        });
    std::printf("%llu scalings both ways, %llu differences, %.1f s on %u threads\n",
                static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(differences.count()), run.seconds, run.threads);
    for (const auto& difference : differences.first())
        ADD_FAILURE() << difference;
}

#else

TEST(ParseNumberAgainstHardware, EveryScalingGivesTheSame80Bits) {
    GTEST_SKIP() << "long double is not the 80-bit extended format here";
}

#endif

} // namespace
