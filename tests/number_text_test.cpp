#include "common/slow_build.h"
#include "machine/number_text.h"
#include "machine/program_arithmetic.h"
#include "machine/text_screen.h"
#include "support/hardware_extended.h"
#include "support/machine_insides.h"
#include "support/parallel_run.h"

#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using machine::ExtendedReal;
using machine::format_number;
using machine::parse_number;

// --- A small exact natural-number type for the references -------------------

class BigNat {
  public:
    BigNat(std::uint64_t value = 0) {
        for (; value != 0; value >>= 32)
            limbs_.push_back(static_cast<std::uint32_t>(value));
    }

    // The 64-bit product cannot overflow: (2^32 - 1)^2 plus a carry below 2^32 stays under 2^64.
    // The trim matters for a factor of 0, which would otherwise leave zero limbs.
    BigNat& operator*=(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
        trim();
        return *this;
    }

    // Long multiplication, one row for each limb of the left side. A product, the limb already
    // there and the carry add up to at most 2^64 - 1, so sum just fits. The last carry of a row is
    // assigned, not added, because no earlier row has reached that limb.
    BigNat operator*(const BigNat& other) const {
        BigNat result;
        result.limbs_.assign(limbs_.size() + other.limbs_.size(), 0);
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
                const std::uint64_t sum =
                    std::uint64_t{limbs_[i]} * other.limbs_[j] + result.limbs_[i + j] + carry;
                result.limbs_[i + j] = static_cast<std::uint32_t>(sum);
                carry = sum >> 32;
            }
            result.limbs_[i + other.limbs_.size()] = static_cast<std::uint32_t>(carry);
        }
        result.trim();
        return result;
    }

    // Whole limbs of the shift become zero limbs at the bottom, and the remaining 0 to 31 bits
    // move through carry. A remainder of 0 is treated apart because shifting a 32-bit limb by 32
    // is undefined. Example: 0x80000001 shifted by 35 gives the limbs 0, 8, 4.
    BigNat shifted_left(unsigned bits) const {
        BigNat result;
        result.limbs_.assign(bits / 32, 0);
        std::uint32_t carry = 0;
        const unsigned shift = bits % 32;
        for (auto limb : limbs_) {
            result.limbs_.push_back(shift == 0 ? limb : (limb << shift) | carry);
            carry = shift == 0 ? 0 : limb >> (32 - shift);
        }
        if (carry != 0) result.limbs_.push_back(carry);
        result.trim();
        return result;
    }

    // |a - b|
    friend BigNat distance(const BigNat& a, const BigNat& b) {
        // Subtracting the smaller from the larger makes the last borrow 0. A negative limb
        // difference gets 2^32 added and borrows 1 from the next limb: 2^32 - 1 starts as limbs 0,
        // 1 and ends as the single limb 0xFFFFFFFF after the trim.
        const BigNat& big = a < b ? b : a;
        const BigNat& small = a < b ? a : b;
        BigNat result = big;
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < result.limbs_.size(); ++i) {
            std::int64_t diff = std::int64_t{result.limbs_[i]} - borrow -
                                (i < small.limbs_.size() ? std::int64_t{small.limbs_[i]} : 0);
            borrow = diff < 0;
            result.limbs_[i] = static_cast<std::uint32_t>(diff + (borrow << 32));
        }
        result.trim();
        return result;
    }

    friend bool operator<(const BigNat& a, const BigNat& b) {
        // More limbs mean a larger number only because trim removes zero limbs at the top.
        if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
        for (std::size_t i = a.limbs_.size(); i-- > 0;)
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i];
        return false;
    }

    std::string decimal() const {
        if (limbs_.empty()) return "0";
        std::vector<std::uint32_t> rest = limbs_;
        std::vector<std::uint32_t> groups; // base 10^9, lowest first
        // Each pass divides the whole number by 10^9, from the top limb down, and the remainder is
        // the next group of nine digits. The remainder stays below the divisor, so each quotient
        // fits back into 32 bits.
        while (!rest.empty()) {
            std::uint64_t remainder = 0;
            for (std::size_t i = rest.size(); i-- > 0;) {
                const std::uint64_t current = (remainder << 32) | rest[i];
                rest[i] = static_cast<std::uint32_t>(current / 1000000000);
                remainder = current % 1000000000;
            }
            groups.push_back(static_cast<std::uint32_t>(remainder));
            while (!rest.empty() && rest.back() == 0)
                rest.pop_back();
        }
        // The top group is written without leading zeros and the others with nine digits:
        // 5000000012 has the groups 12 and 5 and becomes "5" followed by "000000012".
        std::string text = std::to_string(groups.back());
        char group[16];
        for (std::size_t i = groups.size() - 1; i-- > 0;) {
            std::snprintf(group, sizeof group, "%09u", groups[i]);
            text += group;
        }
        return text;
    }

    static BigNat power(std::uint32_t base, int exponent) {
        BigNat result{1};
        for (int i = 0; i < exponent; ++i)
            result *= base;
        return result;
    }

  private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }
    // Digits in base 2^32, lowest first, with no zero limb at the top; zero is the empty vector.
    // Comparison and decimal() rely on this, so an operation that can leave zero limbs at the top
    // must end in trim().
    std::vector<std::uint32_t> limbs_;
};

// --- The exact reference for format_number ------------------------------------

// The digits of |value| exactly, value = 0.digits x 10^exponent.
struct ExactDecimal {
    std::string digits;
    int exponent;
};

const std::vector<BigNat>& powers_of_five() {
    // Built once, on first use. The initialisation of a local static is thread-safe, which the
    // exhaustive test needs because its workers reach this table at the same time. 5^149 suffices,
    // since finite floats are multiples of 2^-149.
    static const std::vector<BigNat> powers = [] {
        std::vector<BigNat> table{BigNat{1}};
        for (int i = 1; i <= 149; ++i) {
            table.push_back(table.back());
            table.back() *= 5;
        }
        return table;
    }();
    return powers;
}

ExactDecimal exact_decimal(float value) {
    int binary_exponent = 0;
    const float fraction = std::frexp(std::fabs(value), &binary_exponent);
    // frexp gives a fraction from 0.5 up to 1, so 24 bits hold it exactly as a whole number.
    auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    int q = binary_exponent - 24; // |value| = significand x 2^q
    // Keeps -q within the table of powers. The smallest denormal comes out of frexp as 2^23 x
    // 2^-172 and is reduced to 1 x 2^-149; unreduced it would ask for 5^172.
    for (; q < 0 && significand % 2 == 0; ++q)
        significand /= 2;
    if (q >= 0) {
        const std::string digits = BigNat{significand}.shifted_left(q).decimal();
        return {digits, static_cast<int>(digits.size())};
    }
    // significand x 2^q = significand x 5^-q / 10^-q
    const std::string digits = (BigNat{significand} * powers_of_five()[-q]).decimal();
    // For 0.5 the significand is 1 and q is -1: the digits are "5" and the exponent is 1 - 1 = 0,
    // meaning 0.5 x 10^0.
    return {digits, static_cast<int>(digits.size()) + q};
}

// Seven significant digits, half-up on the exact value; then the plain form
// while the integer part has at most seven digits and at most seven places
// follow the point.
std::string reference_text(float value) {
    if (value == 0) return " 0 ";
    auto [digits, exponent] = exact_decimal(value);
    // Eight digits are enough for rounding half-up: whatever follows cannot lift an eighth digit
    // of 4 to a half or pull a 5 below it. Shorter expansions are filled with zeros.
    digits.resize(8, '0');
    std::string seven = digits.substr(0, 7);
    if (digits[7] >= '5') {
        int i = 6;
        for (; i >= 0 && seven[i] == '9'; --i)
            seven[i] = '0';
        // The carry ran through seven nines. 9999999.5 has the digits 99999995 and exponent 7; it
        // becomes 1000000 with exponent 8 and prints as 1E+7.
        if (i < 0) {
            seven = "1000000";
            ++exponent;
        } else {
            ++seven[i];
        }
    }
    while (seven.size() > 1 && seven.back() == '0')
        seven.pop_back();
    const int n = static_cast<int>(seven.size());
    const int integer_places = exponent;      // digits before the point
    const int fraction_places = n - exponent; // places needed after the point
    std::string body;
    // 0.05 has the digit 5 and exponent -1, so it needs 1 + 1 = 2 places and prints as .05.
    // 0.01234567 has seven digits and the same exponent, needs 8 places and goes to the E form.
    if (integer_places <= 7 && fraction_places <= 7) {
        if (integer_places <= 0)
            body = "." + std::string(-integer_places, '0') + seven;
        else if (fraction_places <= 0)
            body = seven + std::string(-fraction_places, '0');
        else
            body = seven.substr(0, integer_places) + "." + seven.substr(integer_places);
    } else {
        // The digits are held as 0.digits, while the E form shows one digit before the point, so
        // the exponent drops by one.
        const int shown = exponent - 1;
        body = seven.substr(0, 1) + (n > 1 ? "." + seven.substr(1) : "") +
               (shown >= 0 ? "E+" : "E-") + std::to_string(std::abs(shown));
    }
    return (value < 0 ? "-" : " ") + body + " ";
}

// Where the 18-digit expansion made in extended precision and the exact digits
// may lead to different seven-digit results: the exact digits 8 to 18 sit
// within a unit or two of the rounding boundary 5000000000... .
bool near_rounding_boundary(float value) {
    // Serves to mark the message of a failed comparison; a marked value still counts as a failure.
    auto digits = exact_decimal(value).digits;
    digits.resize(20, '0');
    const std::string tail = digits.substr(7, 11);
    return tail.starts_with("5000000000") || tail.starts_with("4999999999");
}

// --- format_number --------------------------------------------------------------

struct FormatCase {
    float value;
    const char* text;
};

TEST(FormatNumber, MatchesTheTableOfExamples) {
    const FormatCase cases[] = {
        {5.0f, " 5 "},
        {10.0f, " 10 "},
        {23.0f, " 23 "},
        {60.0f, " 60 "},
        {27.5f, " 27.5 "},
        {0.5f, " .5 "},
        {0.05f, " .05 "},
        {12.3f, " 12.3 "},
        {1.0f / 3.0f, " .3333333 "},
        {2.0f / 3.0f, " .6666667 "},
        {33.333333f, " 33.33333 "},
        {0.0f, " 0 "},
        {-5.0f, "-5 "},
        {1234567.0f, " 1234567 "},
        {10000000.0f, " 1E+7 "},
        {12345678.0f, " 1.234568E+7 "},
        {0.0000001f, " .0000001 "},
        {0.00000001f, " 1E-8 "},
        {0.01234567f, " 1.234567E-2 "},
        {999999.94f, " 999999.9 "},
        {0x1p127f, " 1.701412E+38 "},
        // edge cases
        {9999999.0f, " 9999999 "},
        {9999999.5f, " 1E+7 "},
        {-0.0f, " 0 "},
        {0.1f, " .1 "},
        {5.524001f, " 5.524001 "},
        {-0.5f, "-.5 "},
        {1234567.5f, " 1234568 "}, // an exact tie rounds up
        {1234568.5f, " 1234569 "}, // ... also when the seventh digit is even
        {100.0f, " 100 "},
        {1e38f, " 1E+38 "},
        {std::numeric_limits<float>::max(), " 3.402823E+38 "},
        {std::numeric_limits<float>::min(), " 1.175494E-38 "},
        {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
        {-1.5e-7f, "-1.5E-7 "},
        {0.00000015f, " 1.5E-7 "},
        {1.0f, " 1 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number(c.value), c.text) << "value " << c.value;
}

// Where a test can watch a process end (not in WebAssembly).
#if GTEST_HAS_DEATH_TEST
TEST(FormatNumberDeathTest, ValueThatIsNotFiniteEndsTheProgram) {
#ifdef _WIN32
    // A Windows process ends with a status alone; a crash gives an NTSTATUS
    // code, which is none of an exit's 0 to 255.
    const auto exited = [](int status) { return status >= 0 && status <= 255; };
#else
    const auto exited = [](int status) { return WIFEXITED(status); };
#endif
    EXPECT_EXIT(format_number(std::numeric_limits<float>::infinity()), exited, "");
    EXPECT_EXIT(format_number(-std::numeric_limits<float>::infinity()), exited, "");
    EXPECT_EXIT(format_number(std::numeric_limits<float>::quiet_NaN()), exited, "");
}
#endif

// FNV-1a, 64 bits: a fold of texts in which every byte and its place count.
struct Fnv1a {
    static constexpr std::uint64_t Basis = 0xCBF29CE484222325ull;
    static constexpr std::uint64_t Prime = 0x100000001B3ull;
    static std::uint64_t add(std::uint64_t hash, std::string_view text) {
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * Prime;
        return hash;
    }
    // Low byte first, whatever the machine's byte order.
    static std::uint64_t add(std::uint64_t hash, std::uint64_t number) {
        for (int byte = 0; byte < 8; ++byte)
            hash = (hash ^ ((number >> (8 * byte)) & 0xFF)) * Prime;
        return hash;
    }
};

bool is_finite_bits(std::uint32_t bits) {
    // An exponent field of all ones marks infinity or NaN.
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// A deterministic sample: a prime stride through all bit patterns, every power of
// two of either sign, and the floats around each seven-digit rounding
// boundary and each change in the number of digits.
std::vector<float> sample_values() {
    std::vector<float> values;
    // The stride visits about 262,000 patterns, or an eighth of that in a slow build. The counter
    // below has 64 bits because a 32-bit one would wrap around before it reached 2^32.
    const std::uint64_t step = test_support::SlowBuild ? 16381 * 8 : 16381;
    for (std::uint64_t bits = 0; bits < (1ull << 32); bits += step)
        if (is_finite_bits(static_cast<std::uint32_t>(bits)))
            values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    for (int e = -149; e <= 127; ++e) {
        values.push_back(std::ldexp(1.0f, e));
        values.push_back(-std::ldexp(1.0f, e));
    }
    // Most of these put a 5 right after the seventh digit. "1" sits where the number of digits
    // changes, and 9999999.4999 just below a round-up. The first loop steps three floats down and
    // the second collects seven going up, so the value itself is in the middle. Where strtof
    // overflows, the steps down reach the largest finite floats, and infinity is filtered out.
    const char* boundaries[] = {"9999999.5", "1000000.5",    "1234567.5", "5000000.5",
                                "1",         "9999999.4999", "2718281.5"};
    char text[40];
    for (int decimal_exponent = -52; decimal_exponent <= 38; ++decimal_exponent) {
        for (const char* boundary : boundaries) {
            std::snprintf(text, sizeof text, "%se%d", boundary, decimal_exponent);
            float value = std::strtof(text, nullptr);
            for (int step = 0; step < 3; ++step)
                value = std::nextafter(value, 0.0f);
            for (int step = 0; step < 7; ++step) {
                if (std::isfinite(value)) values.push_back(value);
                value = std::nextafter(value, std::numeric_limits<float>::infinity());
            }
        }
    }
    return values;
}

// format_number agrees with the exact reference. The 18-digit expansion is
// made in extended precision and could in principle tip a value whose exact
// digits sit on a rounding boundary; the comparison over all 2^32 patterns
// found no such value, so there is no list of exceptions.
::testing::AssertionResult formats_like_reference(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::string text = format_number(value);
    const std::string expected = reference_text(value);
    if (text == expected) return ::testing::AssertionSuccess();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", bits);
    return ::testing::AssertionFailure()
           << hex << " (" << exact_decimal(value).digits.substr(0, 24) << "...) gives \"" << text
           << "\", exact digits give \"" << expected << "\""
           << (near_rounding_boundary(value) ? " [next to a rounding boundary]" : "");
}

TEST(FormatNumber, AgreesWithExactDigitsOnASample) {
    int failures = 0;
    for (float value : sample_values()) {
        const auto result = formats_like_reference(value);
        // Counts all failures but reports just the first 20.
        if (!result && ++failures <= 20) ADD_FAILURE() << result.message();
    }
    EXPECT_EQ(failures, 0);
}

// The texts of a stride through every pattern (about 44 million finite
// values), folded into one number in order. Any build of the program, the
// WebAssembly one for the page included, must give exactly these digits.
// A slow build takes a longer stride, with its own record.
TEST(FormatNumber, TextsOfAStrideThroughEveryPatternHashAsRecorded) {
    constexpr std::uint64_t Stride = test_support::SlowBuild ? 1553 : 97;
    // Rounded up, so the last index times Stride still lies below 2^32 and the cast to 32 bits
    // loses nothing.
    constexpr std::uint64_t Count = ((1ull << 32) + Stride - 1) / Stride;
    // Part of the recorded result along with Stride: the hash starts afresh in each block, so
    // another block size gives another final number.
    constexpr std::uint64_t Block = 1 << 16;
    constexpr std::uint64_t RecordedHash =
        test_support::SlowBuild ? 0x7EBC47928AB4725D : 0xB9AFB29D0A5E61DC;
    // Each block writes its own element, and the elements are folded in block order after the run.
    // The final hash therefore does not depend on which thread finished first.
    std::vector<std::uint64_t> block_hashes((Count + Block - 1) / Block);
    std::atomic<std::uint64_t> formatted{0};
    run_on_every_core(Count, Block, [&](std::uint64_t first, std::uint64_t last) {
        std::uint64_t hash = Fnv1a::Basis;
        std::uint64_t count = 0;
        for (std::uint64_t index = first; index < last; ++index) {
            const auto pattern = static_cast<std::uint32_t>(index * Stride);
            if (!is_finite_bits(pattern)) continue;
            hash = Fnv1a::add(hash, format_number(std::bit_cast<float>(pattern)));
            ++count;
        }
        block_hashes[first / Block] = hash;
        formatted += count;
    });
    std::uint64_t hash = Fnv1a::Basis;
    for (const std::uint64_t block_hash : block_hashes)
        hash = Fnv1a::add(hash, block_hash);
    // Makes sure the loop did not skip too much. 2^32 / 97 is about 44.28 million patterns, of
    // which 255 in 256 are finite, about 44.1 million. The longer stride divides the bound by 1553
    // / 97 = 16.
    EXPECT_GT(formatted.load(), 44'000'000u / (Stride / 97));
    EXPECT_EQ(hash, RecordedHash) << std::hex << "0x" << hash;
}

TEST(FormatNumber, TextHasItsThreePieces) {
    for (float value : sample_values()) {
        const std::string text = format_number(value);
        ASSERT_GE(text.size(), 3u);
        // The longest form is a sign, eight characters such as 3.402823, four such as E+38, and
        // the blank: 1 + 8 + 4 + 1 = 14.
        ASSERT_LE(text.size(), 14u);
        EXPECT_EQ(text.front(), value < 0 ? '-' : ' ');
        EXPECT_EQ(text.back(), ' ');
        EXPECT_EQ(text.substr(1, text.size() - 2).find(' '), std::string::npos) << text;
    }
}

// --- Nothing of the processor's floating point takes part ---------------------

#if EXTENDED_HARDWARE
std::uint16_t x87_control_word() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}
void set_x87_control_word(std::uint16_t control) {
    asm volatile("fldcw %0" : : "m"(control));
}

class CallerEngineSettings : public ::testing::Test {
  protected:
    // The control word outlives the test body, so TearDown puts it back even when an ASSERT ends
    // the body early.
    void SetUp() override { saved_ = x87_control_word(); }
    void TearDown() override { set_x87_control_word(saved_); }
    // 53-bit significand, rounding toward zero.
    static constexpr std::uint16_t DoublePrecisionTowardZero = 0x0E7F;
    std::uint16_t saved_ = 0;
};

TEST_F(CallerEngineSettings, DoNotChangeTheDigits) {
    std::vector<std::string> expected;
    std::vector<ExtendedReal> parsed;
    std::vector<float> values;
    for (float value : sample_values())
        if (values.size() < 50000) values.push_back(value);
    const char* texts[] = {"0.1", "123456789012345678", "2.718281828459045235", "1e-300",
                           "98765.4321e40"};
    for (float value : values)
        expected.push_back(format_number(value));
    for (const char* text : texts)
        parsed.push_back(parse_number(text).value);

    set_x87_control_word(DoublePrecisionTowardZero);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(format_number(values[i]), expected[i]);
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(parse_number(texts[i]).value, parsed[i]) << texts[i];
    EXPECT_EQ(x87_control_word(), DoublePrecisionTowardZero);
}
#endif

// Where the floating-point unit keeps status flags (WebAssembly has none).
#ifdef FE_DIVBYZERO
// The five IEEE flags: the x86 denormal-operand flag, which some C libraries
// count in FE_ALL_EXCEPT (mingw-w64's), is raised by merely reading a
// denormal and is no exception a caller tests.
constexpr int IeeeFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

TEST(NumberConversions, LeaveNoStatusFlags) {
    // 10^4935 overflows the extended range on the way to the quotient.
    const char* texts[] = {"123456789012345678e-4935", "1e4932", "9e-4932", "0.1"};
    for (const char* text : texts) {
        std::feclearexcept(FE_ALL_EXCEPT);
        parse_number(text);
        EXPECT_EQ(std::fetestexcept(IeeeFlags), 0) << text;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    format_number(std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(std::fetestexcept(IeeeFlags), 0);
    // ... and keep the ones the caller had.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_DIVBYZERO);
    parse_number(texts[0]);
    format_number(0.1f);
    EXPECT_EQ(std::fetestexcept(IeeeFlags), FE_DIVBYZERO);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(machine::pending_arith_fault(), 0);
}
#endif

// --- scale_by_power_of_ten ------------------------------------------------------

TEST(ScaleByPowerOfTen, EachTableValueIsTheNearestExtendedValue) {
    for (int i = 0; i < test_support::PowerOfTenSteps; ++i) {
        const int power = 8 << i;
        const ExtendedReal entry = test_support::power_of_ten_step(i);
        const std::uint64_t significand = entry.significand();
        const int q = entry.biased_exponent() - 16383 - 63; // entry = significand x 2^q
        ASSERT_GE(significand, 1ull << 63);
        ASSERT_FALSE(entry.sign());
        const BigNat exact = BigNat::power(10, power);
        if (q <= 0) {
            EXPECT_EQ(BigNat{significand >> -q}.decimal(), exact.decimal()) << power;
            EXPECT_EQ((significand >> -q) << -q, significand) << power;
            continue;
        }
        // Nearest: within half a unit in the last place, 2^(q-1); the
        // significand is not 2^63, so the unit below is the same.
        ASSERT_NE(significand, 1ull << 63);
        const BigNat error = distance(BigNat{significand}.shifted_left(q), exact);
        EXPECT_TRUE(error.shifted_left(1) < BigNat{1}.shifted_left(q)) << "10^" << power;
    }
}

TEST(ScaleByPowerOfTen, ComposesProductsFromTheTables) {
    struct Case {
        ExtendedReal x;
        int n;
        ExtendedReal expected;
    };
    const ExtendedReal p32 = test_support::power_of_ten_step(2);
    const ExtendedReal p64 = test_support::power_of_ten_step(3);
    const ExtendedReal ten_to_the_16 = ExtendedReal::from_unsigned(10000000000000000);
    const Case cases[] = {
        {1.0f, 0, 1.0f},
        {3.0f, 7, 30000000.0f},
        {1.0f, 23, ExtendedReal(1e7f) * ten_to_the_16}, // exact
        {1.0f, 39, ExtendedReal(1e7f) * p32},           // rounded once
        {5.0f, -1, 0.5f},
        {1.0f, -2, ExtendedReal(1.0f) / ExtendedReal(100.0f)},
        {2.0f, -99, ExtendedReal(2.0f) / (ExtendedReal(1000.0f) * p32 * p64)},
        {7.0f, 99, ExtendedReal(7.0f) * (ExtendedReal(1000.0f) * p32 * p64)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test_support::scale_by_power_of_ten(c.x, c.n), c.expected) << "e" << c.n;
}

// --- parse_number ---------------------------------------------------------------

ExtendedReal quotient(float a, float b) {
    // Gives values such as 1.2 with a single rounding in extended precision. The literal 1.2f
    // would already carry the error of single precision.
    return ExtendedReal(a) / ExtendedReal(b);
}

struct ParseCase {
    const char* text;
    ExtendedReal value; // all 80 bits, the sign of a zero included
    // Index just past the characters taken; 0 when the text does not start a number.
    std::size_t end;
};

TEST(ParseNumber, ReadsTheDecimalAndRadixForms) {
    // An exponent letter and its sign are taken even when no digits follow, so "1e+" ends at 3.
    // Radix values are 16-bit signed numbers: &HFFFF is -1 and &H8000 is -32768. A wider one gives
    // 0, yet its digits are still consumed. A bare & means octal, so "&8" stops after the &.
    const ParseCase cases[] = {
        {"12abc", 12.0f, 2},
        {"1,5", 1.0f, 1},
        {"1 000", 1.0f, 1},
        {".5", 0.5f, 2},
        {"5.", 5.0f, 2},
        {"1.2.3", quotient(12, 10), 3},
        {"1e", 1.0f, 2},
        {"1e+", 1.0f, 3},
        {"1ex", 1.0f, 2},
        {"1D2", 100.0f, 3},
        {"1d+2", 100.0f, 4},
        {"25E-1", 2.5f, 5},
        {"1E-2", quotient(1, 100), 4},
        {"+5", 5.0f, 2},
        {"-12.5", -12.5f, 5},
        {"007", 7.0f, 3},
        {"0.05", quotient(5, 100), 4},
        {"1e00000000000003", 1000.0f, 16},
        {"&H10", 16.0f, 4},
        {"&h1f", 31.0f, 4},
        {"&HFFFF", -1.0f, 6},
        {"&H8000", -32768.0f, 6},
        {"&H7FFF", 32767.0f, 6},
        {"&777", 511.0f, 4},
        {"&O17", 15.0f, 4},
        {"&q17", 15.0f, 4},
        {"&B101", 5.0f, 5},
        {"&b102", 2.0f, 4},
        {"&H", 0.0f, 2},
        {"&", 0.0f, 1},
        {"&8", 0.0f, 1},
        {"&x", 0.0f, 1},
        {"&H10000", 0.0f, 7},
        {"&177777", -1.0f, 7},
        {"&200000", 0.0f, 7},
        {"", 0.0f, 0},
        {"abc", 0.0f, 0},
        {".", 0.0f, 1},
        {" 5", 0.0f, 0},
        {"1e5000", 0x1p127f, 6},
        {"-1e5000", -0x1p127f, 7},
        {"1e4932", 0x1p127f, 6},
        {"1e-5000", 0.0f, 7},
        {"1e999999999", 0x1p127f, 11},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_number(c.text);
        EXPECT_EQ(parsed.value, c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(parsed.end, c.end) << "text \"" << c.text << "\"";
    }
}

TEST(ParseNumber, MinusWithoutDigitsGivesNegativeZero) {
    // The minus is taken first and applied to whatever follows, even to nothing. "--5" and "-&H10"
    // stop after one character: neither a second sign nor a radix form may follow a sign.
    for (const char* text : {"-", "--5", "-.", "-x", "-&H10", "-0", "-e5"})
        EXPECT_EQ(parse_number(text).value, ExtendedReal(-0.0f)) << text;
    EXPECT_EQ(parse_number("--5").end, 1u);
    EXPECT_EQ(parse_number("-&H10").end, 1u);
}

TEST(ParseNumber, StartsExactlyAtTheGivenPosition) {
    // The end is counted from the start of the whole text, so it is 3 here and not 2. A start at
    // the very end of the text is allowed and takes nothing.
    const auto parsed = parse_number("x12y", 1);
    EXPECT_EQ(parsed.value, ExtendedReal(12.0f));
    EXPECT_EQ(parsed.end, 3u);
    EXPECT_EQ(parse_number("12", 2).end, 2u);
}

float stored(ExtendedReal x) {
    machine::ExtendedFaults dropped;
    return machine::to_float(x, dropped);
}

bool greater(ExtendedReal a, ExtendedReal b) {
    machine::ExtendedFaults dropped;
    return machine::compare_signalling(a, b, dropped) == machine::ExtendedOrder::Greater;
}

TEST(ParseNumber, ValuesThatTheCallerRoundsToSingle) {
    EXPECT_EQ(stored(parse_number("1E-2").value), 0.01f);
    EXPECT_EQ(stored(parse_number("100.0000001").value), 100.0f);
    const ExtendedReal too_large = parse_number("1e39").value;
    EXPECT_TRUE(too_large.is_finite());
    EXPECT_TRUE(greater(too_large, 1e38f));
    machine::ExtendedFaults faults;
    EXPECT_EQ(machine::to_float(too_large, faults), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(faults.overflow);
}

TEST(ParseNumber, KeepsEighteenSignificantDigitsAndTruncatesTheRest) {
    // The 23-digit texts keep their first 18 digits, and the five dropped ones count as a factor
    // of 10^5. The tail 99999 does not round the last kept digit up, but it is still consumed, so
    // the end is 23.
    const ExtendedReal eighteen = parse_number("123456789012345678e5").value;
    EXPECT_EQ(parse_number("12345678901234567890123").value, eighteen);
    EXPECT_EQ(parse_number("12345678901234567899999").value, eighteen);
    EXPECT_EQ(parse_number("12345678901234567899999").end, 23u);
    // Leading zeros, before or after the point, take no part of the eighteen.
    EXPECT_EQ(parse_number("0000.000123456789012345678999e9").value,
              parse_number("123456789012345678e-12").value);
}

TEST(ParseNumber, DecimalRangeLimitsAtTheirEdges) {
    // Here p is the exponent with the point placed before the first significant digit. 0.1e4933
    // and 1e4932 are the same number with p = 4933, past the limit, while 9.9e4931 has p = 4932
    // and is still computed.
    EXPECT_EQ(parse_number("0.1e4933").value, ExtendedReal(0x1p127f)); // p = 4933
    EXPECT_TRUE(parse_number("9.9e4931").value.is_finite());
    EXPECT_TRUE(greater(parse_number("9.9e4931").value, parse_number("1e4931").value));
    const ExtendedReal zero = 0.0f;
    EXPECT_EQ(parse_number("1e-4933").value, zero);    // p = -4932: 10^4933 overflows the divisor
    EXPECT_EQ(parse_number("0.01e-4931").value, zero); // p = -4932 ... also
    EXPECT_EQ(parse_number("0.1e-4932").value, zero);  // p = -4932
    EXPECT_TRUE(greater(parse_number("1e-4931").value, zero));
}

// Text with up to 18 significant digits and small exponents, against the
// correctly rounded strtof: the tables may cost the last bit of the extended
// value (checked against strtold where long double is the extended format),
// but the single-precision value should agree.
TEST(ParseNumber, AgreesWithCorrectRoundingOnRandomTexts) {
    // The fixed seed makes each run produce the same texts.
    std::mt19937_64 random(20240607);
    int extended_differences = 0;
    int single_differences = 0;
    constexpr int Count = 200000;
    char text[64];
    for (int i = 0; i < Count; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        std::string mantissa;
        for (int d = 0; d < digits; ++d)
            mantissa += static_cast<char>('0' + random() % 10);
        // The point may fall before the first digit or after the last, so forms such as .123 and
        // 123. occur as well.
        const int point = static_cast<int>(random() % (digits + 1));
        const int exponent = static_cast<int>(random() % 81) - 40;
        std::snprintf(text, sizeof text, "%s.%se%d", mantissa.substr(0, point).c_str(),
                      mantissa.substr(point).c_str(), exponent);
        const ExtendedReal value = parse_number(text).value;
#if EXTENDED_HARDWARE
        const long double parsed = to_hardware(value);
        const long double exact = std::strtold(text, nullptr);
        if (parsed != exact) {
            ++extended_differences;
            // Allows a difference of one step between neighbouring extended values, with a small
            // margin in the factor. Such differences are counted and printed but do not fail the
            // test.
            ASSERT_LE(std::fabs(parsed - exact),
                      std::fabs(std::nextafter(exact, 0.0L) - exact) * 1.0001L)
                << text;
        }
#endif
        if (stored(value) != std::strtof(text, nullptr)) {
            ++single_differences;
            ADD_FAILURE() << text << " gives " << stored(value);
        }
    }
    std::printf("%d of %d texts differ from strtold in the last bit; %d in single precision\n",
                extended_differences, Count, single_differences);
}

// --- Every single-precision value ---------------------------------------------------

// Not part of the usual run: all 2^32 patterns, in a release build, e.g.
//   number_text_test --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
TEST(FormatNumberExhaustive, DISABLED_EveryFloatAgreesWithExactDigits) {
    // Shared by the worker threads. Each block adds its own count once at its end, which spares an
    // atomic operation per value.
    std::atomic<std::uint64_t> checked{0};
    Findings mismatches;
    const auto run =
        run_on_every_core(1ull << 32, 1 << 16, [&](std::uint64_t first, std::uint64_t last) {
            std::uint64_t count = 0;
            for (std::uint64_t bits = first; bits < last; ++bits) {
                const auto pattern = static_cast<std::uint32_t>(bits);
                if (!is_finite_bits(pattern)) continue;
                ++count;
                const auto result = formats_like_reference(std::bit_cast<float>(pattern));
                if (!result) mismatches.add(result.message());
            }
            checked += count;
        });
    std::printf("%llu finite values checked, %llu mismatches, %.1f s on %u threads\n",
                static_cast<unsigned long long>(checked.load()),
                static_cast<unsigned long long>(mismatches.count()), run.seconds, run.threads);
    for (const auto& mismatch : mismatches.first())
        std::printf("  %s\n", mismatch.c_str());
    EXPECT_EQ(mismatches.count(), 0u);
}

// The score goes to the screen through the fit rule of print_text: a text that
// would run past column 80 starts on a new line.
TEST(PrintNumber, WritesTheTextAtTheCursorOrOnANewLine) {
    auto& screen = machine::screen();
    screen.clear_screen();
    screen.move_cursor(13, 60);
    machine::print_number(-27.5f);
    std::string written;
    for (int column = 60; column < 66; ++column)
        written += static_cast<char>(screen.cell(13, column).glyph);
    EXPECT_EQ(written, "-27.5 ");
    EXPECT_EQ(screen.cursor_column(), 66);

    screen.move_cursor(13, 78);
    machine::print_number(1234.5f); // " 1234.5 " needs 8 columns
    EXPECT_EQ(screen.cell(13, 78).glyph, ' ');
    EXPECT_EQ(screen.cell(14, 2).glyph, '1');
    EXPECT_EQ(screen.cursor_row(), 14);
}

} // namespace
