// Arithmetic faults: which step raises which code, and when it is raised.

#include "machine/program_arithmetic.h"
#include "machine/program_control.h"
#include "support/machine_insides.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace machine {
namespace {

// The pending fault is state outside the fixture, and the first one noted stays until it is
// cleared. Clearing it after each test keeps a fault left by one test from hiding the code that a
// later one expects.
class ArithFaults : public ::testing::Test {
  protected:
    void SetUp() override { init_program(); }
    void TearDown() override { clear_arith_fault(); }
};

TEST_F(ArithFaults, EachFaultGetsItsCode) {
    const ExtendedReal inf = ExtendedReal::infinity();
    const ExtendedReal two_to_the_12000 = ExtendedReal::from_bits(0x3FFF + 12000, 1ull << 63);
    struct Case {
        const char* what;
        ExtendedReal (*step)(ExtendedReal, ExtendedReal);
        ExtendedReal a, b;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"non-zero by zero", arith_div, 1, 0, 11},
        {"zero by zero", arith_div, 0, 0, 11},
        {"infinity by infinity", arith_div, inf, inf, 11},
        {"infinity minus infinity", arith_sub, inf, inf, 5},
        {"zero times infinity", test_support::arith_mul, 0, inf, 5},
        {"too large for the extended format", test_support::arith_mul, two_to_the_12000,
         two_to_the_12000, 6},
    };
    for (const Case& c : cases) {
        clear_arith_fault();
        (void)c.step(c.a, c.b);
        EXPECT_EQ(pending_arith_fault(), c.code) << c.what;
    }
}

// 2^e, for any e the extended format holds.
ExtendedReal power_of_two(int e) {
    // The exponent field is biased by 0x3FFF and the significand's top bit is stored explicitly: e
    // = -60 gives the field 0x3FC3 with only bit 63 set.
    return ExtendedReal::from_bits(static_cast<std::uint16_t>(0x3FFF + e), 1ull << 63);
}

// The powers are chosen around float's limits. 2^130 lies above the largest float, just under
// 2^128; 2^-133 is below the smallest normal, 2^-126, but above the smallest subnormal, 2^-149;
// 2^-166 is under half of that and rounds to zero.
TEST_F(ArithFaults, StoringTooLargeAValueOverflowsButTinyValuesPassSilently) {
    (void)arith_store(power_of_two(130));
    EXPECT_EQ(pending_arith_fault(), 6);
    clear_arith_fault();
    const float tiny = arith_store(power_of_two(-133));
    EXPECT_EQ(pending_arith_fault(), 0);
    EXPECT_EQ(std::fpclassify(tiny), FP_SUBNORMAL);
    EXPECT_EQ(arith_store(power_of_two(-166)), 0.0f);
    // 1/3 is inexact, which is no fault.
    EXPECT_EQ(arith_div(1, 3), ExtendedReal::from_bits(0x3FFD, 0xAAAAAAAAAAAAAAAB));
    EXPECT_EQ(pending_arith_fault(), 0);
}

TEST_F(ArithFaults, TheFirstFaultIsKept) {
    (void)arith_div(1, 0);
    (void)arith_store(power_of_two(130));
    EXPECT_EQ(pending_arith_fault(), 11);
}

TEST_F(ArithFaults, StepsAreEvaluatedInTheExtendedFormat) {
    // 1 + 2^-60 is exact in the 64-bit significand, lost in a double.
    EXPECT_EQ(arith_sub(arith_add(1, power_of_two(-60)), 1), power_of_two(-60));
    // == is quiet on a quiet NaN, < and > are not.
    const ExtendedReal nan = ExtendedReal::indefinite();
    EXPECT_FALSE(arith_equal(nan, nan));
    EXPECT_EQ(pending_arith_fault(), 0);
    EXPECT_FALSE(arith_less(nan, 1));
    EXPECT_EQ(pending_arith_fault(), 5);
}

#if GTEST_HAS_DEATH_TEST
// GoogleTest's own simple expressions, where it has no POSIX ones (Windows),
// know no brackets.
#if GTEST_USES_SIMPLE_RE
constexpr const char* DeathReport = "Error 6 at pgm-ctr: \\d+";
#else
constexpr const char* DeathReport = "Error 6 at pgm-ctr: [0-9]+";
#endif

TEST_F(ArithFaults, CheckRaisesThePendingFaultAtItsPlace) {
    EXPECT_EXIT(
        {
            (void)arith_store(power_of_two(130));
            check_arith_fault();
        },
        ::testing::ExitedWithCode(1), DeathReport);
    check_arith_fault(); // nothing pending: nothing happens
}
#endif

} // namespace
} // namespace machine
