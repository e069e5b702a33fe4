// Arithmetic faults: which step raises which code, and when it is raised.

#include "console/life_cycle.h"
#include "console/program_arithmetic.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace console {
namespace {

class ArithFaults : public ::testing::Test {
  protected:
    void SetUp() override { init_program(); }
    void TearDown() override { clear_arith_fault(); }
};

TEST_F(ArithFaults, EachFaultGetsItsCode) {
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Case {
        const char* what;
        long double (*step)(long double, long double);
        long double a, b;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"non-zero by zero", arith_div, 1, 0, 11},
        {"zero by zero", arith_div, 0, 0, 11},
        {"infinity by infinity", arith_div, inf, inf, 11},
        {"infinity minus infinity", arith_sub, inf, inf, 5},
        {"zero times infinity", arith_mul, 0, inf, 5},
        {"too large for the extended format", arith_mul, 1e4000L, 1e4000L, 6},
    };
    for (const Case& c : cases) {
        clear_arith_fault();
        (void)c.step(c.a, c.b);
        EXPECT_EQ(pending_arith_fault(), c.code) << c.what;
    }
}

TEST_F(ArithFaults, StoringTooLargeAValueOverflowsButTinyValuesPassSilently) {
    (void)arith_store(1e39L);
    EXPECT_EQ(pending_arith_fault(), 6);
    clear_arith_fault();
    const float tiny = arith_store(1e-40L);
    EXPECT_EQ(pending_arith_fault(), 0);
    EXPECT_EQ(std::fpclassify(tiny), FP_SUBNORMAL);
    EXPECT_EQ(arith_store(1e-50L), 0.0f);
    EXPECT_EQ(arith_add(0.1L, 0.2L), 0.1L + 0.2L); // inexact is no fault
    EXPECT_EQ(pending_arith_fault(), 0);
}

TEST_F(ArithFaults, TheFirstFaultIsKept) {
    (void)arith_div(1, 0);
    (void)arith_store(1e39L);
    EXPECT_EQ(pending_arith_fault(), 11);
}

TEST_F(ArithFaults, StepsAreEvaluatedInTheExtendedFormat) {
    // 1 + 2^-60 is exact in the 64-bit significand, lost in a double.
    const long double tiny = std::ldexp(1.0L, -60);
    EXPECT_EQ(arith_sub(arith_add(1, tiny), 1), tiny);
}

TEST_F(ArithFaults, CheckRaisesThePendingFaultAtItsPlace) {
    EXPECT_EXIT(
        {
            (void)arith_store(1e39L);
            check_arith_fault();
        },
        ::testing::ExitedWithCode(1), "Error 6 at pgm-ctr: [0-9]+");
    check_arith_fault(); // nothing pending: nothing happens
}

} // namespace
} // namespace console
