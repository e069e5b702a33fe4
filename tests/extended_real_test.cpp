#include "machine/extended_real.h"
#include "support/hardware_extended.h"
#include "support/parallel_run.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace machine {
void PrintTo(const ExtendedFaults& f, std::ostream* out) {
    *out << (f.invalid ? "I" : "-") << (f.division_by_zero ? "Z" : "-") << (f.overflow ? "O" : "-");
}
} // namespace machine

namespace {

using machine::ExtendedFaults;
using machine::ExtendedOrder;
using machine::ExtendedReal;

// Builds a value from its raw encoding: the sign in bit 15 and the biased exponent in the low 15
// bits of the first argument, the significand with its explicit integer bit 63 in the second. The
// exponent bias is 0x3FFF, so bits(0x3FBF, One) is 2^-64, as 0x3FFF - 0x3FBF = 64.
ExtendedReal bits(std::uint16_t sign_exponent, std::uint64_t significand) {
    return ExtendedReal::from_bits(sign_exponent, significand);
}

// The integer bit alone, a significand of exactly 1. Bit 0 is then worth 2^-63 of it, so at 1.0 a
// tie in rounding lies at 2^-64.
constexpr std::uint64_t One = 1ull << 63;
const ExtendedReal PositiveZero = bits(0x0000, 0);
const ExtendedReal NegativeZero = bits(0x8000, 0);
const ExtendedReal Infinity = ExtendedReal::infinity();
const ExtendedReal MinusInfinity = ExtendedReal::infinity(true);
const ExtendedReal Indefinite = ExtendedReal::indefinite();
// Exponent 0x7FFF is kept for infinities and NaNs, so 0x7FFE with all significand bits set is the
// greatest finite value.
const ExtendedReal Largest = bits(0x7FFE, ~0ull);
const ExtendedReal SmallestNormal = bits(0x0001, One);
// Exponent field 0 has the same scale as field 1, 2^-16382, so bit 0 alone is worth 2^-16445.
const ExtendedReal SmallestDenormal = bits(0x0000, 1);

// The order of the arguments is that of the letters PrintTo writes. These three faults are the
// only ones the tests compare.
ExtendedFaults faults_of(bool invalid, bool division_by_zero, bool overflow) {
    return {invalid, division_by_zero, overflow};
}
const ExtendedFaults NoFault{};
const ExtendedFaults Invalid = faults_of(true, false, false);
const ExtendedFaults DivisionByZero = faults_of(false, true, false);
const ExtendedFaults Overflow = faults_of(false, false, true);

// --- Known results, on every processor -------------------------------------------

using Step = ExtendedReal (*)(ExtendedReal, ExtendedReal, ExtendedFaults&);

// One row of the table: `step` applied to a and b must give `result` and exactly `faults`; `what`
// names the row when it fails.
struct StepCase {
    const char* what;
    Step step;
    ExtendedReal a, b, result;
    ExtendedFaults faults;
};

TEST(ExtendedReal, StepsRoundOnceToNearestEven) {
    const ExtendedReal one = 1.0f;
    const ExtendedReal two = 2.0f;
    const ExtendedReal three = 3.0f;
    const StepCase cases[] = {
        {"1 + 2", machine::add, one, two, three, NoFault},
        {"1 + 2^-64: a tie, to even", machine::add, one, bits(0x3FBF, One), one, NoFault},
        {"1 + 3 x 2^-65: above the tie", machine::add, one, bits(0x3FBF, One | One >> 1),
         bits(0x3FFF, One | 1), NoFault},
        {"(1 + 2^-63) + 2^-64: a tie, to even upwards", machine::add, bits(0x3FFF, One | 1),
         bits(0x3FBF, One), bits(0x3FFF, One | 2), NoFault},
        {"1 - 2^-64: exact", machine::subtract, one, bits(0x3FBF, One), bits(0x3FFE, ~0ull),
         NoFault},
        {"1 - 2^-200: rounds back to 1", machine::subtract, one, bits(0x3F37, One), one, NoFault},
        {"x - x is +0", machine::subtract, three, three, PositiveZero, NoFault},
        {"-0 + -0 is -0", machine::add, NegativeZero, NegativeZero, NegativeZero, NoFault},
        {"-0 - +0 is -0", machine::subtract, NegativeZero, PositiveZero, NegativeZero, NoFault},
        {"inf - inf", machine::subtract, Infinity, Infinity, Indefinite, Invalid},
        {"inf + -inf", machine::add, Infinity, MinusInfinity, Indefinite, Invalid},
        {"largest + largest", machine::add, Largest, Largest, Infinity, Overflow},
        {"denormal + denormal", machine::add, SmallestDenormal, SmallestDenormal, bits(0x0000, 2),
         NoFault},
        {"largest denormal + smallest denormal is normal", machine::add, bits(0x0000, ~0ull >> 1),
         SmallestDenormal, SmallestNormal, NoFault},
        {"3 x 3", machine::multiply, three, three, 9.0f, NoFault},
        {"0 x inf", machine::multiply, PositiveZero, Infinity, Indefinite, Invalid},
        {"-0 x 5", machine::multiply, NegativeZero, 5.0f, NegativeZero, NoFault},
        {"largest x 2", machine::multiply, Largest, two, Infinity, Overflow},
        {"-largest x 2", machine::multiply, Largest.negated(), two, MinusInfinity, Overflow},
        {"smallest normal x 0.5 is denormal", machine::multiply, SmallestNormal, 0.5f,
         bits(0x0000, One >> 1), NoFault},
        {"smallest denormal x 0.5: a tie, to even zero", machine::multiply, SmallestDenormal, 0.5f,
         PositiveZero, NoFault},
        {"smallest denormal x 0.75 rounds up", machine::multiply, SmallestDenormal, 0.75f,
         SmallestDenormal, NoFault},
        {"1 / 3", machine::divide, one, three, bits(0x3FFD, 0xAAAAAAAAAAAAAAABull), NoFault},
        {"2 / 3", machine::divide, two, three, bits(0x3FFE, 0xAAAAAAAAAAAAAAABull), NoFault},
        {"1 / 0", machine::divide, one, PositiveZero, Infinity, DivisionByZero},
        {"-1 / 0", machine::divide, one.negated(), PositiveZero, MinusInfinity, DivisionByZero},
        {"0 / 0", machine::divide, PositiveZero, PositiveZero, Indefinite, Invalid},
        {"inf / inf", machine::divide, Infinity, Infinity, Indefinite, Invalid},
        {"1 / inf", machine::divide, one, Infinity, PositiveZero, NoFault},
        {"largest / 0.5", machine::divide, Largest, 0.5f, Infinity, Overflow},
        {"smallest normal / 4", machine::divide, SmallestNormal, 4.0f, bits(0x0000, One >> 2),
         NoFault},
        {"quiet NaN + 1 keeps the NaN", machine::add, bits(0x7FFF, 0xC000000000000123ull), one,
         bits(0x7FFF, 0xC000000000000123ull), NoFault},
        {"signalling NaN + 1 comes out quiet", machine::add, one,
         bits(0xFFFF, 0x8000000000000123ull), bits(0xFFFF, 0xC000000000000123ull), Invalid},
        {"1 - quiet NaN keeps the NaN's sign", machine::subtract, one,
         bits(0x7FFF, 0xC000000000000123ull), bits(0x7FFF, 0xC000000000000123ull), NoFault},
        {"1 - negative quiet NaN keeps the NaN's sign", machine::subtract, one,
         bits(0xFFFF, 0xC000000000000456ull), bits(0xFFFF, 0xC000000000000456ull), NoFault},
        {"1 - signalling NaN comes out quiet with its sign", machine::subtract, one,
         bits(0x7FFF, 0x8000000000000123ull), bits(0x7FFF, 0xC000000000000123ull), Invalid},
        {"of two quiet NaNs the larger significand", machine::multiply,
         bits(0x7FFF, 0xC000000000000001ull), bits(0xFFFF, 0xC000000000000002ull),
         bits(0xFFFF, 0xC000000000000002ull), NoFault},
        {"an unnormal is refused", machine::add, bits(0x3FFF, 0x4000000000000000ull), one,
         Indefinite, Invalid},
    };
    for (const auto& c : cases) {
        ExtendedFaults faults;
        EXPECT_EQ(c.step(c.a, c.b, faults), c.result) << c.what;
        EXPECT_EQ(faults, c.faults) << c.what;
    }
}

TEST(ExtendedReal, ComparisonsOrderSignedZerosAndInfinitiesAndRefuseNaNs) {
    struct Case {
        ExtendedReal a, b;
        ExtendedOrder order;
        bool signalling_invalid, quiet_invalid;
    };
    const ExtendedReal quiet_nan = bits(0x7FFF, 0xC000000000000000ull);
    const ExtendedReal signalling_nan = bits(0x7FFF, 0x8000000000000001ull);
    const Case cases[] = {
        {1.0f, 2.0f, ExtendedOrder::Less, false, false},
        {-1.0f, -2.0f, ExtendedOrder::Greater, false, false},
        {-1.0f, 1.0f, ExtendedOrder::Less, false, false},
        {PositiveZero, NegativeZero, ExtendedOrder::Equal, false, false},
        {NegativeZero, SmallestDenormal, ExtendedOrder::Less, false, false},
        {Infinity, Largest, ExtendedOrder::Greater, false, false},
        {MinusInfinity, MinusInfinity, ExtendedOrder::Equal, false, false},
        {bits(0x0000, One), SmallestNormal, ExtendedOrder::Equal, false, false}, // pseudo-denormal
        {quiet_nan, 1.0f, ExtendedOrder::Unordered, true, false},
        {1.0f, signalling_nan, ExtendedOrder::Unordered, true, true},
        {bits(0x3FFF, 1), 1.0f, ExtendedOrder::Unordered, true, true},
    };
    for (const auto& c : cases) {
        ExtendedFaults signalling;
        ExtendedFaults quiet;
        EXPECT_EQ(machine::compare_signalling(c.a, c.b, signalling), c.order);
        EXPECT_EQ(machine::compare_quiet(c.a, c.b, quiet), c.order);
        EXPECT_EQ(signalling, faults_of(c.signalling_invalid, false, false));
        EXPECT_EQ(quiet, faults_of(c.quiet_invalid, false, false));
    }
}

TEST(ExtendedReal, SinglePrecisionBothWays) {
    const float exact[] = {0.0f,
                           -0.0f,
                           1.0f,
                           0.1f,
                           -3.5f,
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::denorm_min(),
                           0x1.fffffcp-127f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (float value : exact) {
        ExtendedFaults faults;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(machine::to_float(ExtendedReal(value), faults)),
                  std::bit_cast<std::uint32_t>(value))
            << value;
        EXPECT_EQ(faults, NoFault) << value;
    }
    struct Case {
        ExtendedReal value;
        std::uint32_t stored;
        ExtendedFaults faults;
    };
    const Case cases[] = {
        {bits(0x3FFF, One | 1ull << 39), 0x3F800000, NoFault},      // a tie, to even
        {bits(0x3FFF, One | 3ull << 39), 0x3F800002, NoFault},      // a tie, to even upwards
        {bits(0x3FFF, One | 1ull << 39 | 1), 0x3F800001, NoFault},  // above the tie
        {bits(0x407E, ~0ull), 0x7F800000, Overflow},                // rounds to 2^128
        {bits(0x407E, 0xFFFFFF7FFFFFFFFFull), 0x7F7FFFFF, NoFault}, // just below
        {bits(0xC07F, One), 0xFF800000, Overflow},                  // -2^128
        {bits(0x3F69, One), 0x00000000, NoFault},                   // 2^-150: a tie, to zero
        {bits(0x3F69, One | 1), 0x00000001, NoFault},               // above it
        {bits(0x3F80, 0xFFFFFF0000000000ull), 0x00800000, NoFault}, // denormal rounds to normal
        {bits(0x0000, 1), 0x00000000, NoFault},                     // far too small
        {bits(0xFFFF, 0x8000000000000001ull), 0xFFC00000, Invalid}, // signalling NaN
        {bits(0x7FFF, 0xC000030000000000ull), 0x7FC00003, NoFault}, // payload kept
        {bits(0x4000, 0x0000000000000001ull), 0xFFC00000, Invalid}, // unnormal
    };
    for (const auto& c : cases) {
        ExtendedFaults faults;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(machine::to_float(c.value, faults)), c.stored)
            << ::testing::PrintToString(c.value);
        EXPECT_EQ(faults, c.faults) << ::testing::PrintToString(c.value);
    }
    // A signalling NaN is loaded quiet.
    EXPECT_EQ(ExtendedReal(std::bit_cast<float>(0x7F800001u)), bits(0x7FFF, 0xC000010000000000ull));
}

TEST(ExtendedReal, IntegersBothWays) {
    EXPECT_EQ(ExtendedReal::from_integer(std::int64_t{-1}), bits(0xBFFF, One));
    EXPECT_EQ(ExtendedReal::from_integer(std::int64_t{INT64_MIN}), bits(0xC03E, One));
    EXPECT_EQ(ExtendedReal::from_unsigned(~0ull), bits(0x403E, ~0ull));
    EXPECT_EQ(ExtendedReal::from_integer(std::int64_t{0}), PositiveZero);
    struct Case {
        ExtendedReal value;
        std::int64_t integer;
        bool invalid;
    };
    const Case cases[] = {
        {2.5f, 2, false},
        {3.5f, 4, false},
        {-2.5f, -2, false},
        {0.5f, 0, false},
        {0.75f, 1, false},
        {NegativeZero, 0, false},
        {SmallestDenormal, 0, false},
        {bits(0xC03E, One), INT64_MIN, false},
        {bits(0x403E, One), INT64_MIN, true},
        {bits(0x403D, ~0ull), INT64_MIN, true}, // 2^63 - 1/2: a tie, to even 2^63
        {bits(0x403D, ~1ull), 0x7FFFFFFFFFFFFFFF, false},
        {Infinity, INT64_MIN, true},
        {Indefinite, INT64_MIN, true},
    };
    for (const auto& c : cases) {
        ExtendedFaults faults;
        EXPECT_EQ(machine::to_integer(c.value, faults), c.integer)
            << ::testing::PrintToString(c.value);
        EXPECT_EQ(faults, faults_of(c.invalid, false, false)) << ::testing::PrintToString(c.value);
    }
    ExtendedFaults faults;
    EXPECT_EQ(machine::round_to_integral(-0.25f, faults), NegativeZero);
    EXPECT_EQ(machine::round_to_integral(bits(0x403D, 0xFFFFFFFFFFFFFFFFull), faults),
              bits(0x403E, One));
    EXPECT_EQ(machine::round_to_integral(Infinity, faults), Infinity);
    EXPECT_EQ(faults, NoFault);
}

// --- Operands ---

using Random = SplitMix;

// Encodings at the edges of the format, each with both signs. The list is a function-local static,
// which C++ initialises once even when several worker threads arrive here together.
const std::vector<ExtendedReal>& special_values() {
    static const std::vector<ExtendedReal> values = [] {
        std::vector<ExtendedReal> list = {
            PositiveZero,
            Infinity,
            Indefinite,
            Largest,
            SmallestNormal,
            SmallestDenormal,
            bits(0x0000, ~0ull >> 1), // largest denormal
            bits(0x0000, One),        // pseudo-denormal
            bits(0x7FFF, 0xC000000000000001ull),
            bits(0x7FFF, 0x8000000000000001ull), // signalling NaN
            bits(0x7FFF, 0xFFFFFFFFFFFFFFFFull),
            bits(0x7FFF, 0xBFFFFFFFFFFFFFFFull),
            bits(0x3FFF, One), // 1
            bits(0x3FFF, ~0ull),
            bits(0x3FFE, ~0ull),
            bits(0x403E, One), // 2^63
            bits(0x403D, ~0ull),
            bits(0x407E, ~0ull), // around the single-precision limits
            bits(0x407E, 0xFFFFFF8000000000ull),
            bits(0x407E, 0xFFFFFF7FFFFFFFFFull),
            bits(0x3F81, One),
            bits(0x3F6A, 0xC000000000000000ull),
        };
        // Taken before the loop, since the loop makes the list grow: 22 entries become 44. Testing
        // list.size() instead would never end.
        const std::size_t count = list.size();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(list[i].negated());
        return list;
    }();
    return values;
}

// A significand with a long run of equal low bits, where the ties are.
std::uint64_t random_significand(Random& random) {
    std::uint64_t significand = random.next();
    const unsigned run = random.below(66);
    // A run of 64 or 65 leaves the significand as drawn; shifting by 64 would be undefined. A run
    // of 4 gives low = 0xF, so the last four bits become all ones or all zeros.
    if (run < 64) {
        const std::uint64_t low = (1ull << run) - 1;
        significand = random.below(2) != 0 ? significand | low : significand & ~low;
    }
    return significand;
}

// Makes a finite value of random sign. The exponent may be passed out of range: it is held to
// 0..0x7FFE, so neither an infinity nor a NaN comes out, and callers need not check their sums.
ExtendedReal with_exponent(Random& random, int biased, std::uint64_t significand) {
    biased = std::max(0, std::min(biased, 0x7FFE));
    if (biased != 0)
        significand |= One; // canonical unless asked otherwise
    else
        significand &= random.below(8) == 0 ? ~0ull : ~One;
    const auto sign = static_cast<std::uint16_t>(random.below(2) != 0 ? 0x8000 : 0);
    return bits(static_cast<std::uint16_t>(sign | biased), significand);
}

// Chooses by weight, in 32nds: 3 special values, 1 with the integer bit clear, 2 each for the
// lowest exponents, the highest, the whole range and the single-precision range, and the remaining
// 20 within 65 powers of two of 1, where two operands are close enough to affect each other's
// bits.
ExtendedReal random_operand(Random& random) {
    const unsigned choice = random.below(32);
    const std::uint64_t significand = random_significand(random);
    if (choice < 3) return special_values()[random.below(special_values().size())];
    if (choice == 3) { // non-canonical encodings
        const auto biased =
            static_cast<std::uint16_t>(random.below(2) ? 0x7FFF : random.below(0x7FFF));
        // With the integer bit clear, a nonzero exponent makes an encoding that the unit refuses;
        // if the exponent drawn is 0, this is an ordinary denormal or zero.
        return bits(biased, significand & ~One);
    }
    if (choice < 6) return with_exponent(random, static_cast<int>(random.below(80)), significand);
    if (choice < 8)
        return with_exponent(random, 0x7FFE - static_cast<int>(random.below(80)), significand);
    if (choice < 10)
        return with_exponent(random, static_cast<int>(random.below(0x7FFF)), significand);
    if (choice < 12) { // around the single-precision range
        // Exponents from -150 to 149. At the low end 2^-150 is half the smallest single denormal,
        // and from 2^128 up a single overflows, so both edges lie inside.
        return with_exponent(random, 0x3FFF + static_cast<int>(random.below(300)) - 150,
                             significand);
    }
    return with_exponent(random, 0x3FFF + static_cast<int>(random.below(130)) - 65, significand);
}

// The second operand, often tied to the first: near it (cancellation), one
// significand's width below it (ties in sums), or where a product or quotient
// reaches the overflow and underflow edges.
ExtendedReal partner(Random& random, ExtendedReal a) {
    const int ea = a.biased_exponent();
    // A distance in exponents from -2 to 69, which takes in the 64 bits of a significand: at 64
    // the second operand's leading bit is worth half of the first one's last bit, the place of the
    // ties.
    const int near = static_cast<int>(random.below(72)) - 2;
    const std::uint64_t significand = random_significand(random);
    switch (random.below(12)) {
    case 0: return a;
    case 1: return a.negated();
    // The opposite sign and a significand at most 2 away, so a sum cancels nearly everything. The
    // unsigned arithmetic wraps at the ends of its range, and One - 1 loses the integer bit, so
    // this case can also make a refused encoding.
    case 2: return bits(a.sign_exponent() ^ 0x8000, a.significand() + random.below(5) - 2);
    case 3: return with_exponent(random, ea - near, significand);
    // The first operand's own significand with a single bit flipped, at a nearby exponent.
    case 4: return with_exponent(random, ea - near, a.significand() ^ (1ull << random.below(64)));
    case 5: return with_exponent(random, 49149 - ea + near - 70, significand); // product overflow
    // A product's biased exponent is the sum of both less 16383, here 1 - near before any carry:
    // from 3 down to -68. That runs from the smallest normals through the denormals to below the
    // last bit, unless with_exponent has to limit the exponent.
    case 6: return with_exponent(random, 16384 - ea - near, significand);      // product underflow
    case 7: return with_exponent(random, ea - 16383 - near + 70, significand); // quotient overflow
    case 8: return with_exponent(random, ea + 16382 + near - 70, significand); // quotient underflow
    default: return random_operand(random);
    }
}

// --- Recorded results, on every processor ----------------------------------------

// Every step on fixed-seed pairs, folded into one hash that was recorded
// where the steps were compared with the processor's unit. A processor
// without that unit (64-bit ARM, WebAssembly) checks the same results.
class ResultHash {
  public:
    void add(std::uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            hash_ ^= (value >> (8 * byte)) & 0xFF;
            hash_ *= 0x100000001B3ull; // FNV-1a
        }
    }
    void add(ExtendedReal x) {
        add(x.sign_exponent());
        add(x.significand());
    }
    void add(const ExtendedFaults& f) {
        add((f.invalid ? 1u : 0u) | (f.division_by_zero ? 2u : 0u) | (f.overflow ? 4u : 0u));
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

void hash_every_step(ExtendedReal a, ExtendedReal b, std::uint32_t float_bits, std::int64_t integer,
                     ResultHash& hash) {
    for (Step step : {machine::add, machine::subtract, machine::multiply, machine::divide}) {
        ExtendedFaults faults;
        hash.add(step(a, b, faults));
        hash.add(faults);
    }
    for (auto compare : {machine::compare_signalling, machine::compare_quiet}) {
        ExtendedFaults faults;
        hash.add(static_cast<std::uint64_t>(compare(a, b, faults)));
        hash.add(faults);
    }
    ExtendedFaults faults;
    hash.add(std::bit_cast<std::uint32_t>(machine::to_float(a, faults)));
    hash.add(faults);
    faults = {};
    hash.add(static_cast<std::uint64_t>(machine::to_integer(a, faults)));
    hash.add(faults);
    faults = {};
    hash.add(machine::round_to_integral(a, faults));
    hash.add(faults);
    hash.add(ExtendedReal(std::bit_cast<float>(float_bits)));
    hash.add(ExtendedReal::from_integer(integer));
}

// The fixed-seed pairs, with the float and the integer each pair's
// conversions start from.
template <typename Visit>
void for_each_recorded_pair(Visit visit) {
    constexpr std::uint64_t Pairs = 200000;
    Random random{0x5EED};
    for (std::uint64_t i = 0; i < Pairs; ++i) {
        const ExtendedReal a = random_operand(random);
        const ExtendedReal b = partner(random, a);
        const auto float_bits = static_cast<std::uint32_t>(random.next());
        const auto integer = static_cast<std::int64_t>(random.next() >> random.below(64));
        visit(a, b, float_bits, integer);
    }
}

TEST(ExtendedReal, EveryStepOnFixedPairsGivesTheRecordedResults) {
    // Recorded on x86-64, where the same pairs match the processor's unit
    // (ExtendedRealAgainstHardware.TheRecordedPairs).
    constexpr std::uint64_t Recorded = 0x107D1DC38134A605ull;
    ResultHash hash;
    for_each_recorded_pair(
        [&](ExtendedReal a, ExtendedReal b, std::uint32_t float_bits, std::int64_t integer) {
            hash_every_step(a, b, float_bits, integer, hash);
        });
    EXPECT_EQ(hash.value(), Recorded) << std::hex << "0x" << hash.value();
}

// --- Against the hardware's 80-bit unit, where there is one ------------------------

#if EXTENDED_HARDWARE

// The unit's own exception flags around one step; both compilers keep the
// step between the two barriers because its operands and result are volatile.
void clear_flags() {
    // The "memory" clobber keeps the compiler from moving memory accesses across this point, which
    // ties the volatile operands and results to their side of it.
    asm volatile("fnclex" : : : "memory");
}
// Picks three exception flags from the status word: bit 0 invalid operation, bit 2 division by
// zero, bit 3 overflow. The denormal, underflow and precision flags are left out, so an inexact
// result counts as no fault.
ExtendedFaults read_flags() {
    std::uint16_t status = 0;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    return faults_of((status & 0x01) != 0, (status & 0x04) != 0, (status & 0x08) != 0);
}

// Names a step by value, as the built-in operators on long double have no address that a table
// could hold.
enum class HardwareStep { Add, Subtract, Multiply, Divide };

// Runs one step on the unit. The operands are converted before the flags are cleared and the
// result after they are read, so the flags belong to the step alone. `faults` is overwritten, not
// added to.
ExtendedReal hardware(HardwareStep step, ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    // Volatile also keeps the compiler from working out the result itself, in which case the unit
    // would raise no flag.
    volatile long double x = to_hardware(a);
    volatile long double y = to_hardware(b);
    volatile long double result = 0;
    clear_flags();
    switch (step) {
    case HardwareStep::Add: result = x + y; break;
    case HardwareStep::Subtract: result = x - y; break;
    case HardwareStep::Multiply: result = x * y; break;
    case HardwareStep::Divide: result = x / y; break;
    }
    faults = read_flags();
    return from_hardware(result);
}

// FCOMI (ordered, as GCC compiles < and >) or FUCOMI (quiet, as for ==),
// written out so that every compiler tests the same instruction.
ExtendedOrder hardware_compare(bool signalling, ExtendedReal a, ExtendedReal b,
                               ExtendedFaults& faults) {
    long double x = to_hardware(a);
    long double y = to_hardware(b);
    unsigned char below = 0, equal = 0, unordered = 0;
    clear_flags();
    // y is loaded first and x second, so x is on top and the comparison reads as x against y. It
    // sets the processor's flags and pops x; the fstp then drops y, leaving the register stack as
    // it was, without touching those flags before the set instructions read them.
    if (signalling)
        asm volatile("fldt %4\n\tfldt %3\n\tfcomip %%st(1), %%st\n\tfstp %%st(0)\n\t"
                     "setb %0\n\tsete %1\n\tsetp %2"
                     : "=q"(below), "=q"(equal), "=q"(unordered)
                     : "m"(x), "m"(y)
                     : "cc", "st", "st(1)", "memory");
    else
        asm volatile("fldt %4\n\tfldt %3\n\tfucomip %%st(1), %%st\n\tfstp %%st(0)\n\t"
                     "setb %0\n\tsete %1\n\tsetp %2"
                     : "=q"(below), "=q"(equal), "=q"(unordered)
                     : "m"(x), "m"(y)
                     : "cc", "st", "st(1)", "memory");
    faults = read_flags();
    // This test has to come first: an unordered comparison sets all three flags, so `equal` and
    // `below` are true as well.
    if (unordered) return ExtendedOrder::Unordered;
    if (equal) return ExtendedOrder::Equal;
    return below ? ExtendedOrder::Less : ExtendedOrder::Greater;
}

// Lets the unit narrow the value to single precision. Rounding and overflow happen in that
// narrowing, and the volatile `result` makes it take place before the flags are read.
float hardware_to_float(ExtendedReal a, ExtendedFaults& faults) {
    volatile long double x = to_hardware(a);
    volatile float result = 0;
    clear_flags();
    result = static_cast<float>(x);
    faults = read_flags();
    return result;
}

// Uses llrint because a cast would cut the fraction off: 3.5 must give 4 here, not 3. For a value
// out of range the unit stores INT64_MIN and raises invalid, which is what to_integer is held to.
std::int64_t hardware_to_integer(ExtendedReal a, ExtendedFaults& faults) {
    volatile long double x = to_hardware(a);
    volatile long long result = 0;
    clear_flags();
    result = std::llrint(x); // FISTP: rounds as the unit does
    faults = read_flags();
    return result;
}

// rint may raise the precision flag for a value with a fraction; read_flags does not report it, so
// it makes no difference to the comparison.
ExtendedReal hardware_round_to_integral(ExtendedReal a, ExtendedFaults& faults) {
    volatile long double x = to_hardware(a);
    volatile long double result = 0;
    clear_flags();
    result = std::rint(x); // FRNDINT
    faults = read_flags();
    return from_hardware(result);
}

// --- The comparison run ---

std::string describe(const char* step, ExtendedReal a, ExtendedReal b) {
    return std::string(step) + "(" + ::testing::PrintToString(a) + ", " +
           ::testing::PrintToString(b) + ")";
}

// Compares every step on one pair; returns false with a description at the
// first difference.
bool same_as_hardware(ExtendedReal a, ExtendedReal b, std::string& difference) {
    struct Binary {
        const char* name;
        Step ours;
        HardwareStep theirs;
    };
    static constexpr Binary steps[] = {
        {"add", machine::add, HardwareStep::Add},
        {"subtract", machine::subtract, HardwareStep::Subtract},
        {"multiply", machine::multiply, HardwareStep::Multiply},
        {"divide", machine::divide, HardwareStep::Divide},
    };
    for (const auto& step : steps) {
        ExtendedFaults ours_faults, theirs_faults;
        const ExtendedReal ours = step.ours(a, b, ours_faults);
        const ExtendedReal theirs = hardware(step.theirs, a, b, theirs_faults);
        if (ours != theirs || ours_faults != theirs_faults) {
            difference = describe(step.name, a, b) + " gives " + ::testing::PrintToString(ours) +
                         " " + ::testing::PrintToString(ours_faults) + ", the unit " +
                         ::testing::PrintToString(theirs) + " " +
                         ::testing::PrintToString(theirs_faults);
            return false;
        }
    }
    for (bool signalling : {true, false}) {
        ExtendedFaults ours_faults, theirs_faults;
        const auto ours = signalling ? machine::compare_signalling(a, b, ours_faults)
                                     : machine::compare_quiet(a, b, ours_faults);
        const auto theirs = hardware_compare(signalling, a, b, theirs_faults);
        if (ours != theirs || ours_faults != theirs_faults) {
            difference = describe(signalling ? "compare_signalling" : "compare_quiet", a, b) +
                         " differs: " + std::to_string(static_cast<int>(ours)) + " " +
                         ::testing::PrintToString(ours_faults) + ", the unit " +
                         std::to_string(static_cast<int>(theirs)) + " " +
                         ::testing::PrintToString(theirs_faults);
            return false;
        }
    }
    return true;
}

// The one-operand steps on a.
bool conversions_same_as_hardware(ExtendedReal a, std::uint32_t float_bits, std::int64_t integer,
                                  std::string& difference) {
    ExtendedFaults ours_faults, theirs_faults;
    const float ours_float = machine::to_float(a, ours_faults);
    const float theirs_float = hardware_to_float(a, theirs_faults);
    if (std::bit_cast<std::uint32_t>(ours_float) != std::bit_cast<std::uint32_t>(theirs_float) ||
        ours_faults != theirs_faults) {
        difference = "to_float(" + ::testing::PrintToString(a) + ")";
        return false;
    }
    ours_faults = theirs_faults = {};
    if (machine::to_integer(a, ours_faults) != hardware_to_integer(a, theirs_faults) ||
        ours_faults != theirs_faults) {
        difference = "to_integer(" + ::testing::PrintToString(a) + ")";
        return false;
    }
    ours_faults = theirs_faults = {};
    if (machine::round_to_integral(a, ours_faults) !=
            hardware_round_to_integral(a, theirs_faults) ||
        ours_faults != theirs_faults) {
        difference = "round_to_integral(" + ::testing::PrintToString(a) + ")";
        return false;
    }
    const float single = std::bit_cast<float>(float_bits);
    volatile float loaded = single;
    if (ExtendedReal(single) != from_hardware(static_cast<long double>(loaded))) {
        difference = "from float " + std::to_string(float_bits);
        return false;
    }
    volatile long long whole = integer;
    if (ExtendedReal::from_integer(integer) != from_hardware(static_cast<long double>(whole))) {
        difference = "from integer " + std::to_string(integer);
        return false;
    }
    return true;
}

// What the pairs reach, counted so that a change to the operands that lost a
// kind of case would show.
enum Reach {
    NaNOperand,
    RefusedOperand,
    DenormalOperand,
    DenormalResult,
    OverflowFault,
    InvalidFault,
    DivisionByZeroFault,
    Cancellation,
    SingleOverflow,
    SingleDenormal,
    // Not a kind but their number, which sizes the counters and the names; a new kind goes above
    // it.
    ReachKinds
};
// In the order of Reach, whose values index this table.
constexpr const char* ReachNames[ReachKinds] = {
    "NaN operand",     "refused encoding",  "denormal operand", "denormal result",
    "overflow",        "invalid operation", "division by zero", "cancellation of 32+ bits",
    "single overflow", "single denormal"};

// Does not look at the integer bit, so a pseudo-denormal counts too.
bool is_denormal(ExtendedReal x) {
    return x.biased_exponent() == 0 && x.significand() != 0;
}

void count_reach(ExtendedReal a, ExtendedReal b, std::uint64_t (&counts)[ReachKinds]) {
    counts[NaNOperand] += a.is_nan() || b.is_nan();
    counts[RefusedOperand] += a.is_unsupported() || b.is_unsupported();
    counts[DenormalOperand] += is_denormal(a) || is_denormal(b);
    ExtendedFaults faults;
    bool denormal = false;
    for (Step step : {machine::add, machine::subtract, machine::multiply, machine::divide})
        denormal = is_denormal(step(a, b, faults)) || denormal;
    counts[DenormalResult] += denormal;
    counts[OverflowFault] += faults.overflow;
    counts[InvalidFault] += faults.invalid;
    counts[DivisionByZeroFault] += faults.division_by_zero;
    const ExtendedReal difference = machine::subtract(a, b, faults);
    const ExtendedReal sum = machine::add(a, b, faults);
    const int largest = std::max(a.biased_exponent(), b.biased_exponent());
    for (ExtendedReal x : {sum, difference})
        if (x.is_finite() && !x.is_zero() && !is_denormal(x) && a.is_finite() && b.is_finite() &&
            x.biased_exponent() + 32 <= largest) {
            ++counts[Cancellation];
            break;
        }
    ExtendedFaults single;
    const float stored = machine::to_float(a, single);
    counts[SingleOverflow] += single.overflow;
    counts[SingleDenormal] += std::fpclassify(stored) == FP_SUBNORMAL;
}

// Pairs per run: EXTENDED_REAL_PAIRS overrides the small count CI runs.
std::uint64_t pair_count() {
    if (const char* text = std::getenv("EXTENDED_REAL_PAIRS"))
        return std::strtoull(text, nullptr, 10);
    return 3000000;
}

TEST(ExtendedRealAgainstHardware, TheRecordedPairs) {
    Findings differences;
    std::string difference;
    for_each_recorded_pair(
        [&](ExtendedReal a, ExtendedReal b, std::uint32_t float_bits, std::int64_t integer) {
            if (!same_as_hardware(a, b, difference) ||
                !conversions_same_as_hardware(a, float_bits, integer, difference))
                differences.add(difference);
        });
    EXPECT_EQ(differences.count(), 0u);
    for (const auto& found : differences.first())
        ADD_FAILURE() << found;
}

TEST(ExtendedRealAgainstHardware, EveryStepOnRandomAndBoundaryPairs) {
    const std::uint64_t pairs = pair_count();
    Findings differences;
    // Atomic because the workers add to it from their own threads.
    std::atomic<std::uint64_t> reached[ReachKinds] = {};
    const auto run =
        run_on_every_core(pairs, 1 << 14, [&](std::uint64_t first, std::uint64_t last) {
            // Seeded from the index of the range's first pair, not from the thread, so a range
            // draws the same operands whichever thread takes it.
            Random random{first * 0x2545F4914F6CDD1Dull + 1};
            std::string difference;
            // Counted locally and merged once at the end of the range, which spares the threads an
            // atomic addition for each pair.
            std::uint64_t counts[ReachKinds] = {};
            for (std::uint64_t i = first; i < last; ++i) {
                const ExtendedReal a = random_operand(random);
                const ExtendedReal b = partner(random, a);
                count_reach(a, b, counts);
                const auto float_bits = static_cast<std::uint32_t>(random.next());
                // The random shift of 0 to 63 spreads the integers over all magnitudes. Only an
                // unshifted number can be negative; a shift of 63 leaves 0 or 1.
                const auto integer = static_cast<std::int64_t>(random.next() >> random.below(64));
                // The conversions are tried only when the two-operand steps agree, so a pair adds
                // at most one difference.
                if (!same_as_hardware(a, b, difference) ||
                    !conversions_same_as_hardware(a, float_bits, integer, difference))
                    differences.add(difference);
            }
            for (int kind = 0; kind < ReachKinds; ++kind)
                reached[kind] += counts[kind];
        });
    std::printf("%llu operand pairs, every step compared with the unit: %llu differences, %.1f s "
                "on %u threads\n",
                static_cast<unsigned long long>(pairs),
                static_cast<unsigned long long>(differences.count()), run.seconds, run.threads);
    for (int kind = 0; kind < ReachKinds; ++kind) {
        const std::uint64_t count = reached[kind].load();
        std::printf("  %-26s %5.2f %% of the pairs\n", ReachNames[kind],
                    100.0 * static_cast<double>(count) / static_cast<double>(pairs));
        // Each kind must make up more than a thousandth of the pairs: over 3000 of the default
        // 3000000.
        EXPECT_GT(count, pairs / 1000) << ReachNames[kind];
    }
    // The number of differences above is only printed; it is this loop that makes the test fail
    // for them.
    for (const auto& difference : differences.first())
        ADD_FAILURE() << difference;
}

#else

// Has the same name as the real test, so that a run without the hardware lists it as skipped.
TEST(ExtendedRealAgainstHardware, EveryStepOnRandomAndBoundaryPairs) {
    GTEST_SKIP() << "long double is not the 80-bit extended format here";
}

#endif

} // namespace
