// Run-time error reports and the places they name.

#include "machine/call_site.h"
#include "machine/program_arithmetic.h"
#include "machine/runtime_error.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

// 240 is the last code reported with its place; for 241 the place passed in is dropped.
TEST(RuntimeErrorReport, ShowsThePlaceBelowCode241Only) {
    EXPECT_EQ(runtime_error_report(6, 310), "Error 6 at pgm-ctr: 310");
    EXPECT_EQ(runtime_error_report(240, 1), "Error 240 at pgm-ctr: 1");
    EXPECT_EQ(runtime_error_report(241, 7), "Error 241");
}

TEST(Place, IsFixedPositiveAndDistinctPerCallSite) {
    // The default argument is evaluated where the lambda is called, so each call yields its own
    // line. The two calls below must stay on adjacent lines for the difference of 1.
    const auto here = [](CallSite site = CallSite::current()) { return place_of(site); };
    const std::uint32_t first = here();
    const std::uint32_t second = here();
    EXPECT_GT(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(second - first, 1u) << "one line apart";
}

// This file stands for a unit of the program: its places read 30000 and up.
const ProgramUnit this_unit{3};

TEST(Place, NumbersAUnitsPlacesByItsNumberAndOthersAsUnitNine) {
    const auto here = [](CallSite site = CallSite::current()) { return place_of(site); };
    // The call to here() must stay on the very next line.
    const std::uint32_t line = __LINE__ + 1;
    EXPECT_EQ(here(), 30000 + line);
    EXPECT_EQ(place_of(CallSite::current("elsewhere.cpp", 42)), 90042u);
    EXPECT_EQ(place_of(CallSite::current("elsewhere.cpp", 12345)), 92345u)
        << "the line's last four digits";
}

TEST(RuntimeError, ReportsAndEndsWithStatusOne) {
    EXPECT_EXIT(raise_runtime_error(5, 42), ::testing::ExitedWithCode(1), "Error 5 at pgm-ctr: 42");
}

// The pending division fault turns the 5 passed in into 11, while the place stays 42. The fault is
// noted inside the child process, so nothing has to be cleared here.
TEST(RuntimeError, APendingArithmeticFaultGivesTheCode) {
    EXPECT_EXIT(
        {
            note_arith_fault(ArithFault::DivisionByZero, ArithOperation::Division);
            raise_runtime_error(5, 42);
        },
        ::testing::ExitedWithCode(1), "Error 11 at pgm-ctr: 42");
}

} // namespace
} // namespace machine
