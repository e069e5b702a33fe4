// parse_number against the same conversion computed by the processor's own
// 80-bit unit, on generated texts: every bit of every value must agree.
#include "console/number_text.h"
#include "support/hardware_extended.h"
#include "support/parallel_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

#if EXTENDED_HARDWARE

// --- The conversion in long double, step for step --------------------------------

struct HardwareParsed {
    long double value;
    std::size_t end;
};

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

int hardware_radix_digit(char c, int radix) {
    int digit = radix;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    return digit < radix ? digit : -1;
}

HardwareParsed hardware_radix_form(std::string_view text, std::size_t pos) {
    ++pos;
    int radix = 8;
    if (pos < text.size()) {
        const char c = text[pos];
        if (c == 'H' || c == 'h')
            radix = 16, ++pos;
        else if (c == 'O' || c == 'o' || c == 'Q' || c == 'q')
            ++pos;
        else if (c == 'B' || c == 'b')
            radix = 2, ++pos;
    }
    std::uint32_t accumulated = 0;
    bool any_digit = false;
    bool too_large = false;
    for (int digit; pos < text.size() && (digit = hardware_radix_digit(text[pos], radix)) >= 0;
         ++pos) {
        any_digit = true;
        accumulated =
            (accumulated * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit));
        if (accumulated > 0xFFFF) too_large = true, accumulated &= 0xFFFF;
    }
    if (!any_digit || too_large) return {0.0L, pos};
    return {static_cast<long double>(static_cast<std::int16_t>(accumulated)), pos};
}

HardwareParsed hardware_decimal_form(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool negative = false;
    if (at(pos) == '+' || at(pos) == '-') negative = at(pos++) == '-';
    std::uint64_t mantissa = 0;
    int used = 0, point_position = 0;
    bool any_digit = false, significant = false, point_seen = false;
    for (;; ++pos) {
        const char c = at(pos);
        if (c == '.' && !point_seen) {
            point_seen = true;
            continue;
        }
        if (!digit(c)) break;
        any_digit = true;
        if (c == '0' && !significant) {
            if (point_seen) --point_position;
            continue;
        }
        significant = true;
        if (used < 18) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0'), ++used;
        if (!point_seen) ++point_position;
    }
    int exponent = 0;
    if (const char c = at(pos); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        ++pos;
        bool exponent_negative = false;
        if (at(pos) == '+' || at(pos) == '-') exponent_negative = at(pos++) == '-';
        for (; digit(at(pos)); ++pos)
            exponent = std::min(exponent * 10 + (at(pos) - '0'), 9999);
        if (exponent_negative) exponent = -exponent;
    }
    const long double sign = negative ? -1.0L : 1.0L;
    if (!any_digit) return {sign * 0.0L, pos};
    const int p = point_position + exponent;
    if (p >= 4933) return {sign * 0x1p127L, pos};
    if (p <= -4933) return {sign * 0.0L, pos};
    const long double magnitude = hardware_scale(static_cast<long double>(mantissa), p - used);
    return {negative ? -magnitude : magnitude, pos};
}

HardwareParsed hardware_parse(std::string_view text) {
    if (text.empty()) return {0.0L, 0};
    return text[0] == '&' ? hardware_radix_form(text, 0) : hardware_decimal_form(text, 0);
}

// --- Texts ---------------------------------------------------------------------

struct Random : SplitMix {
    int below(int n) { return static_cast<int>(SplitMix::below(static_cast<unsigned>(n))); }
    char pick(std::string_view from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }
};

void append_radix_form(Random& random, std::string& text) {
    text += '&';
    const char marker = random.pick("HhOoQqBb7x");
    const std::string_view digits = marker == 'H' || marker == 'h'   ? "0123456789ABCDEFabcdefg"
                                    : marker == 'B' || marker == 'b' ? "012"
                                                                     : "012345678";
    if (random.below(8) != 0) text += marker;
    for (int i = random.below(8); i > 0; --i)
        text += random.pick(digits);
}

// The exponent that puts p = digits before the point + exponent where the
// conversion changes: the range limits, the extended range, the 9999 cap.
int interesting_exponent(Random& random, int before_point) {
    switch (random.below(6)) {
    case 0: return random.below(81) - 40;
    case 1: return random.below(1001) - 500;
    case 2: return 4933 - before_point + random.below(41) - 20;
    case 3: return -4933 - before_point + random.below(61) - 30;
    case 4: return random.below(20001) - 10000;
    default: return (random.below(2) ? 1 : -1) * (9990 + random.below(100000));
    }
}

std::string random_text(Random& random) {
    std::string text;
    if (random.below(10) == 0) {
        append_radix_form(random, text);
    } else {
        if (random.below(3) == 0) text += random.pick("+-");
        const int digits = random.below(26); // 0 to 25
        const int point = random.below(4) == 0 ? -1 : random.below(digits + 1);
        const int leading_zeros = random.below(4) == 0 ? random.below(6) : 0;
        int before_point = 0;
        for (int i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            const bool zero = i < leading_zeros;
            text += zero ? '0' : static_cast<char>('0' + random.below(10));
            if (point < 0 || i < point) ++before_point;
        }
        if (point == digits) text += '.';
        if (random.below(4) != 0) {
            text += random.pick("EeDd");
            const int exponent = interesting_exponent(random, before_point);
            if (exponent < 0 || random.below(4) == 0) text += exponent < 0 ? '-' : '+';
            if (random.below(8) == 0) text.append(static_cast<std::size_t>(random.below(4)), '0');
            if (random.below(16) != 0) text += std::to_string(exponent < 0 ? -exponent : exponent);
        }
    }
    if (random.below(4) == 0) text += random.pick(" ,.x-E9&");
    return text;
}

// Texts per run: PARSE_NUMBER_TEXTS overrides the small count CI runs.
std::uint64_t text_count() {
    if (const char* text = std::getenv("PARSE_NUMBER_TEXTS"))
        return std::strtoull(text, nullptr, 10);
    return 1000000;
}

std::uint16_t x87_control_word() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

TEST(ParseNumberAgainstHardware, EveryGeneratedTextGivesTheSame80Bits) {
    // The reference computes with the unit as the process starts it: a
    // 64-bit significand, rounding to nearest.
    ASSERT_EQ(x87_control_word() & 0x0F00, 0x0300);
    const std::uint64_t count = text_count();
    Findings differences;
    const auto run =
        run_on_every_core(count, 1 << 14, [&](std::uint64_t first, std::uint64_t last) {
            Random random{{first * 0x2545F4914F6CDD1Dull + 7}};
            for (std::uint64_t i = first; i < last; ++i) {
                const std::string text = random_text(random);
                const auto ours = console::parse_number(text);
                const auto theirs = hardware_parse(text);
                if (ours.value != from_hardware(theirs.value) || ours.end != theirs.end)
                    differences.add("\"" + text + "\" gives " +
                                    ::testing::PrintToString(ours.value) + ", the unit " +
                                    ::testing::PrintToString(from_hardware(theirs.value)));
            }
        });
    std::printf("%llu texts parsed both ways, %llu differences, %.1f s on %u threads\n",
                static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(differences.count()), run.seconds, run.threads);
    for (const auto& difference : differences.first())
        ADD_FAILURE() << difference;
}

#else

TEST(ParseNumberAgainstHardware, EveryGeneratedTextGivesTheSame80Bits) {
    GTEST_SKIP() << "long double is not the 80-bit extended format here";
}

#endif

} // namespace
