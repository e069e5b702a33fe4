// Numbers to and from text, computed step by step in the 80-bit format so the
// digits come out exactly as the program's own arithmetic gives them.
#include "console/number_text.h"

#include "console/runtime_error.h"
#include "console/text_screen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace console {

static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 80-bit extended format");

namespace {

// --- The x87 engine's settings for the conversions --------------------------

// Control word fields: precision control (bits 8-9), rounding control
// (bits 10-11) and the six exception masks (bits 0-5).
constexpr std::uint16_t PrecisionAndRounding = 0x0F00;
constexpr std::uint16_t ExtendedPrecision = 0x0300; // 64-bit significand
constexpr std::uint16_t RoundToNearest = 0x0000;
constexpr std::uint16_t AllExceptionsMasked = 0x003F;
// Status word: the exception flags with their summary bits (bits 0-7).
constexpr std::uint16_t ExceptionStatus = 0x00FF;

// Runs the conversion with a 64-bit significand, rounding to nearest and no
// traps, whatever the caller set, and hands back the caller's control word
// and exception flags: a conversion's own overflow or inexact results must
// never show up as a fault of the program's next step.
class ExtendedArithmeticScope {
  public:
    ExtendedArithmeticScope() {
        asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control_), "=m"(status_) : : "memory");
        const auto wanted =
            static_cast<std::uint16_t>((control_ & ~PrecisionAndRounding) | ExtendedPrecision |
                                       RoundToNearest | AllExceptionsMasked);
        control_changed_ = wanted != control_;
        if (control_changed_) asm volatile("fldcw %0" : : "m"(wanted) : "memory");
    }
    ~ExtendedArithmeticScope() {
        std::uint16_t status = 0;
        asm volatile("fnstsw %0" : "=m"(status) : : "memory");
        if (((status ^ status_) & ExceptionStatus) != 0)
            restore_status_and_control();
        else if (control_changed_)
            asm volatile("fldcw %0" : : "m"(control_) : "memory");
    }
    ExtendedArithmeticScope(const ExtendedArithmeticScope&) = delete;
    ExtendedArithmeticScope& operator=(const ExtendedArithmeticScope&) = delete;

  private:
    // The environment is stored and loaded back in one step, so the register
    // tags (and a result waiting in a register) come back as they are.
    void restore_status_and_control() {
        struct {
            std::uint32_t words[7]; // control, status, tags, pointers
        } environment{};
        const std::uint32_t exception_status = status_ & ExceptionStatus;
        asm volatile("fnstenv %0\n\t"
                     "movw %w2, %0\n\t"
                     "andl $0xFFFFFF00, 4+%0\n\t"
                     "orl %1, 4+%0\n\t"
                     "fldenv %0"
                     : "+m"(environment)
                     : "r"(exception_status), "r"(static_cast<std::uint32_t>(control_))
                     : "memory");
    }

    std::uint16_t control_ = 0;
    std::uint16_t status_ = 0;
    bool control_changed_ = false;
};

// Keeps the compiler from moving a value's computation out of the scope above.
template <class T>
inline T through_memory(T value) {
    asm volatile("" : "+m"(value) : : "memory");
    return value;
}

// --- Powers of ten ------------------------------------------------------------

constexpr long double SmallPowersOfTen[8] = {1.0L,     10.0L,     100.0L,     1000.0L,
                                             10000.0L, 100000.0L, 1000000.0L, 10000000.0L};

// 10^(8 * 2^i), each the extended value nearest to it (the first two exact).
constexpr long double BinaryPowersOfTen[PowerOfTenSteps] = {
    100000000.0L,
    10000000000000000.0L,
    0x9DC5ADA82B70B59Ep+43L,
    0xC2781F49FFCFA6D5p+149L,
    0x93BA47C980E98CE0p+362L,
    0xAA7EEBFB9DF9DE8Ep+787L,
    0xE319A0AEA60E91C7p+1637L,
    0xC976758681750C17p+3338L,
    0x9E8B3B5DC53D5DE5p+6740L,
    0xC46052028A20979Bp+13543L,
};

constexpr long double TenToThe18 = 1000000000000000000.0L;

long double scale(long double x, int n) {
    const unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    long double factor = SmallPowersOfTen[m % 8];
    unsigned steps = m / 8;
    for (int i = 0; steps != 0; ++i, steps >>= 1) {
        if ((steps & 1) == 0) continue;
        // Beyond the table the factor is past the extended range anyway.
        factor *= i < PowerOfTenSteps ? BinaryPowersOfTen[i] : HUGE_VALL;
    }
    return n >= 0 ? x * factor : x / factor;
}

// --- format_number --------------------------------------------------------------

// 0.d1 d2 ... d18 x 10^exponent.
struct DecimalExpansion {
    std::uint64_t digits;
    int exponent;
};

DecimalExpansion expand_to_eighteen_digits(long double magnitude) {
    const std::int32_t binary_exponent = ilogbl(magnitude);
    // 19728 / 65536 lies just below log10 2: k may come out one too small.
    int k = (binary_exponent * 19728) >> 16;
    long double v = rintl(scale(magnitude, 17 - k));
    if (v >= TenToThe18) {
        v = rintl(v / 10);
        ++k;
    }
    return {static_cast<std::uint64_t>(v), k + 1};
}

// t x 10^a, t having n digits and no trailing zero.
struct SevenDigits {
    std::uint32_t t;
    int n;
    int a;
};

SevenDigits round_to_seven_digits(DecimalExpansion expansion) {
    std::uint32_t t = static_cast<std::uint32_t>(expansion.digits / 100000000000ULL);
    const unsigned eighth = static_cast<unsigned>(expansion.digits / 10000000000ULL % 10);
    int exponent = expansion.exponent;
    if (eighth >= 5 && ++t == 10000000) {
        t = 1000000;
        ++exponent;
    }
    int n = 7;
    while (n > 1 && t % 10 == 0) {
        t /= 10;
        --n;
    }
    return {t, n, exponent - n};
}

std::string digits_of(std::uint32_t t, int n) {
    std::string text(static_cast<std::size_t>(n), '0');
    for (int i = n - 1; i >= 0; --i, t /= 10)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + t % 10);
    return text;
}

std::string scientific_form(const std::string& digits, int exponent) {
    std::string body(1, digits[0]);
    if (digits.size() > 1) body.append(1, '.').append(digits, 1);
    body.append(exponent >= 0 ? "E+" : "E-");
    body.append(std::to_string(exponent >= 0 ? exponent : -exponent));
    return body;
}

constexpr int PlainDigits = 7;

std::string body_of(SevenDigits number) {
    const auto [t, n, a] = number;
    std::string digits = digits_of(t, n);
    if (a == 0) return digits;
    if (a > 0 && n + a <= PlainDigits) return digits.append(static_cast<std::size_t>(a), '0');
    if (a < 0 && -a <= PlainDigits && n > -a)
        return digits.insert(static_cast<std::size_t>(n + a), 1, '.');
    if (a < 0 && -a <= PlainDigits)
        return digits.insert(0, static_cast<std::size_t>(-a - n), '0').insert(0, 1, '.');
    return scientific_form(digits, n - 1 + a);
}

// --- parse_number ---------------------------------------------------------------

constexpr int SignificantDigitLimit = 18;
constexpr int ExponentLimit = 9999;
constexpr int DecimalRangeLimit = 4933;
constexpr long double Largest = 0x1p127L;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int radix_digit(char c, int radix) {
    int digit = radix;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    return digit < radix ? digit : -1;
}

ParsedNumber read_radix_form(std::string_view text, std::size_t pos) {
    ++pos; // the '&'
    int radix = 8;
    if (pos < text.size()) {
        switch (text[pos]) {
        case 'H':
        case 'h': radix = 16, ++pos; break;
        case 'O':
        case 'o':
        case 'Q':
        case 'q': radix = 8, ++pos; break;
        case 'B':
        case 'b': radix = 2, ++pos; break;
        default: break; // bare '&' is octal; the character stays
        }
    }
    std::uint32_t accumulated = 0;
    bool any_digit = false;
    bool too_large = false;
    for (int digit; pos < text.size() && (digit = radix_digit(text[pos], radix)) >= 0; ++pos) {
        any_digit = true;
        accumulated =
            accumulated * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
        if (accumulated > 0xFFFF) {
            too_large = true;
            accumulated &= 0xFFFF; // keeps the sum small; the value is dropped anyway
        }
    }
    if (!any_digit || too_large) return {0.0L, pos};
    return {static_cast<long double>(static_cast<std::int16_t>(accumulated)), pos};
}

ParsedNumber read_decimal_form(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

    bool negative = false;
    if (at(pos) == '+' || at(pos) == '-') negative = at(pos++) == '-';

    std::uint64_t mantissa = 0;
    int digits_used = 0;
    int point_position = 0; // decimal places of the point after the first significant digit
    bool any_digit = false;
    bool significant = false;
    bool point_seen = false;
    for (;; ++pos) {
        const char c = at(pos);
        if (c == '.' && !point_seen) {
            point_seen = true;
            continue;
        }
        if (!is_digit(c)) break;
        any_digit = true;
        if (c == '0' && !significant) {
            if (point_seen) --point_position;
            continue;
        }
        significant = true;
        if (digits_used < SignificantDigitLimit) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits_used;
        }
        if (!point_seen) ++point_position;
    }

    int exponent = 0;
    if (const char c = at(pos); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        ++pos;
        bool exponent_negative = false;
        if (at(pos) == '+' || at(pos) == '-') exponent_negative = at(pos++) == '-';
        for (; is_digit(at(pos)); ++pos)
            exponent = std::min(exponent * 10 + (at(pos) - '0'), ExponentLimit);
        if (exponent_negative) exponent = -exponent;
    }

    const long double sign = negative ? -1.0L : 1.0L;
    if (!any_digit) return {sign * 0.0L, pos};
    const int p = point_position + exponent;
    if (p >= DecimalRangeLimit) return {sign * Largest, pos};
    if (p <= -DecimalRangeLimit) return {sign * 0.0L, pos};
    const long double magnitude = scale(static_cast<long double>(mantissa), p - digits_used);
    return {negative ? -magnitude : magnitude, pos};
}

} // namespace

long double power_of_ten_step(int i) {
    return BinaryPowersOfTen[i];
}

long double scale_by_power_of_ten(long double x, int n) {
    ExtendedArithmeticScope extended;
    return through_memory(scale(through_memory(x), n));
}

std::string format_number(float value, CallSite at) {
    if (!std::isfinite(value)) raise_runtime_error(error_code::Overflow, at);
    if (value == 0) return " 0 ";
    const char sign = value < 0 ? '-' : ' ';
    SevenDigits number{};
    {
        ExtendedArithmeticScope extended;
        const long double magnitude = std::fabs(static_cast<long double>(through_memory(value)));
        number = through_memory(round_to_seven_digits(expand_to_eighteen_digits(magnitude)));
    }
    std::string text(1, sign);
    text.append(body_of(number)).append(1, ' ');
    return text;
}

void print_number(float value, CallSite at) {
    print_text(format_number(value, at));
}

ParsedNumber parse_number(std::string_view text, std::size_t start) {
    if (start >= text.size()) return {0.0L, start};
    ExtendedArithmeticScope extended;
    text = through_memory(text);
    ParsedNumber parsed =
        text[start] == '&' ? read_radix_form(text, start) : read_decimal_form(text, start);
    return through_memory(parsed);
}

} // namespace console
