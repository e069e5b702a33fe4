// Numbers to and from text, computed step by step in the 80-bit format so the
// digits come out exactly as the program's own arithmetic gives them.
#include "machine/number_text.h"

#include "machine/number_text_detail.h"
#include "machine/runtime_error.h"
#include "machine/text_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace machine {
namespace {

// --- Powers of ten ------------------------------------------------------------

constexpr ExtendedReal SmallPowersOfTen[8] = {1.0f,     10.0f,     100.0f,     1000.0f,
                                              10000.0f, 100000.0f, 1000000.0f, 10000000.0f};

} // namespace

ExtendedReal detail::scale(ExtendedReal x, int n) {
    const unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    ExtendedReal factor = SmallPowersOfTen[m % 8];
    unsigned steps = m / 8;
    for (int i = 0; steps != 0; ++i, steps >>= 1) {
        if ((steps & 1) == 0) continue;
        // Beyond the table the factor is past the extended range anyway.
        factor = factor * (i < PowerOfTenSteps ? BinaryPowersOfTen[i] : ExtendedReal::infinity());
    }
    return n >= 0 ? x * factor : x / factor;
}

using detail::scale;

namespace {

constexpr ExtendedReal TenToThe18 = ExtendedReal::from_unsigned(1000000000000000000);
constexpr ExtendedReal Ten = 10.0f;

ExtendedReal rounded_to_integral(ExtendedReal x) {
    ExtendedFaults dropped;
    return round_to_integral(x, dropped);
}

// --- format_number --------------------------------------------------------------

// 0.d1 d2 ... d18 x 10^exponent.
struct DecimalExpansion {
    // Eighteen digits with a nonzero first one, so from 10^17 up to 10^18 - 1.
    std::uint64_t digits;
    int exponent;
};

// The magnitude must be finite and above zero; format_number sees to both. k estimates the power
// of ten of the first digit, and scaling by 17 - k then leaves eighteen digits before the point.
DecimalExpansion expand_to_eighteen_digits(ExtendedReal magnitude) {
    // 19728 / 65536 lies just below log10 2: k may come out one too small.
    int k = (binary_exponent(magnitude) * 19728) >> 16;
    ExtendedReal v = rounded_to_integral(scale(magnitude, 17 - k));
    ExtendedFaults dropped;
    // Nineteen digits mean that k was too small or that rounding carried over. For 10, with binary
    // exponent 3, k is 0 and v is 10^18; dividing by ten gives 10^17 and k = 1, hence 0.1 x 10^2.
    if (compare_signalling(v, TenToThe18, dropped) != ExtendedOrder::Less) {
        v = rounded_to_integral(v / Ten);
        ++k;
    }
    return {static_cast<std::uint64_t>(to_integer(v, dropped)), k + 1};
}

// t x 10^a, t having n digits and no trailing zero.
struct SevenDigits {
    std::uint32_t t;
    int n;
    int a;
};

// Keeps the first seven digits and rounds on the eighth alone, with 5 going up; the ten digits
// after it have no say.
SevenDigits round_to_seven_digits(DecimalExpansion expansion) {
    std::uint32_t t = static_cast<std::uint32_t>(expansion.digits / 100000000000ULL);
    const unsigned eighth = static_cast<unsigned>(expansion.digits / 10000000000ULL % 10);
    int exponent = expansion.exponent;
    // The increment happens only when the eighth digit is 5 or more. If 9999999 carries to
    // 10000000, it becomes 1000000 with the exponent one higher, so t keeps seven digits.
    if (eighth >= 5 && ++t == 10000000) {
        t = 1000000;
        ++exponent;
    }
    int n = 7;
    // Dropping trailing zeros lets body_of choose the form by the digits that matter: 1000000
    // becomes t = 1, n = 1.
    while (n > 1 && t % 10 == 0) {
        t /= 10;
        --n;
    }
    // 0.t x 10^exponent equals t x 10^(exponent - n) once t is read as an integer.
    return {t, n, exponent - n};
}

std::string digits_of(std::uint32_t t, int n) {
    std::string text(static_cast<std::size_t>(n), '0');
    for (int i = n - 1; i >= 0; --i, t /= 10)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + t % 10);
    return text;
}

// The exponent is written without padding, and a lone digit gets no point: "15" with 9 gives
// 1.5E+9, "1" with 10 gives 1E+10.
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
    // 12 x 10^2 becomes 1200, while 1 x 10^7 would need eight digits and goes on to the scientific
    // form.
    if (a > 0 && n + a <= PlainDigits) return digits.append(static_cast<std::size_t>(a), '0');
    // The point falls inside the digits: 125 x 10^-2 has it inserted at index 1, giving 1.25.
    if (a < 0 && -a <= PlainDigits && n > -a)
        return digits.insert(static_cast<std::size_t>(n + a), 1, '.');
    // The point comes first, with no zero before it: 5 x 10^-3 gets two zeros and becomes .005.
    if (a < 0 && -a <= PlainDigits)
        return digits.insert(0, static_cast<std::size_t>(-a - n), '0').insert(0, 1, '.');
    // What decides is the number of decimal places, not the size: .01 stays plain, but 1234567 x
    // 10^-8 needs eight places and becomes 1.234567E-2.
    return scientific_form(digits, n - 1 + a);
}

// --- parse_number ---------------------------------------------------------------

constexpr int SignificantDigitLimit = 18;
constexpr int ExponentLimit = 9999;
constexpr int DecimalRangeLimit = 4933;
constexpr ExtendedReal Largest = 0x1p127f;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int radix_digit(char c, int radix) {
    // Starting from the radix makes any character that is no digit fail the final test, just as 8
    // does in octal.
    int digit = radix;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    return digit < radix ? digit : -1;
}

// text[pos] must be the '&'. Reading stops at the first character that is not a digit of the
// radix, and that position is returned.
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
            // The flag stays set and the loop runs on, so the remaining digits are consumed too
            // although the result is zero.
            too_large = true;
            accumulated &= 0xFFFF; // keeps the sum small; the value is dropped anyway
        }
    }
    if (!any_digit || too_large) return {ExtendedReal(), pos};
    // The sixteen bits are read as a signed integer: &H7FFF is 32767, &HFFFF is -1.
    return {ExtendedReal::from_integer(static_cast<std::int16_t>(accumulated)), pos};
}

ParsedNumber read_decimal_form(std::string_view text, std::size_t pos) {
    // Gives a zero character past the end, which matches no sign, digit, point or exponent letter,
    // so the scans below stop there without bounds checks.
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

    bool negative = false;
    if (at(pos) == '+' || at(pos) == '-') negative = at(pos++) == '-';

    std::uint64_t mantissa = 0;
    int digits_used = 0;
    int point_position = 0; // decimal places of the point after the first significant digit
    bool any_digit = false;
    bool significant = false;
    bool point_seen = false;
    // Gathers the digits as an integer and tracks the point apart from them. "123.45" gives
    // mantissa 12345 and point_position 3; "0.00125" gives 125 and -2. A second point ends the
    // number.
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
        // Eighteen digits fit in 64 bits. Later ones are dropped from the mantissa, but those
        // before the point still raise point_position, so the magnitude is kept.
        if (digits_used < SignificantDigitLimit) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits_used;
        }
        if (!point_seen) ++point_position;
    }

    int exponent = 0;
    if (const char c = at(pos); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        // The letter is consumed even when no digits follow: "5E" reads as 5 and ends after the E.
        ++pos;
        bool exponent_negative = false;
        if (at(pos) == '+' || at(pos) == '-') exponent_negative = at(pos++) == '-';
        for (; is_digit(at(pos)); ++pos)
            exponent = std::min(exponent * 10 + (at(pos) - '0'), ExponentLimit);
        if (exponent_negative) exponent = -exponent;
    }

    const auto with_sign = [negative](ExtendedReal x) { return negative ? x.negated() : x; };
    if (!any_digit) return {with_sign(ExtendedReal()), pos};
    // The number is 0.mantissa x 10^p.
    const int p = point_position + exponent;
    if (p >= DecimalRangeLimit) return {with_sign(Largest), pos};
    if (p <= -DecimalRangeLimit) return {with_sign(ExtendedReal()), pos};
    // The mantissa is an integer of digits_used digits, so that count comes off the power:
    // "123.45" scales 12345 by 10^(3 - 5).
    return {with_sign(scale(ExtendedReal::from_unsigned(mantissa), p - digits_used)), pos};
}

} // namespace

std::string format_number(float value, CallSite at) {
    if (!std::isfinite(value)) raise_runtime_error(error_code::Overflow, at);
    // Zero has no first digit to scale to, so it must leave before the expansion; negative zero
    // compares equal and prints without a sign.
    if (value == 0) return " 0 ";
    const char sign = value < 0 ? '-' : ' ';
    const SevenDigits number =
        round_to_seven_digits(expand_to_eighteen_digits(ExtendedReal(value).magnitude()));
    // A sign or a blank leads and a blank always follows: 1.5 gives " 1.5 ".
    std::string text(1, sign);
    text.append(body_of(number)).append(1, ' ');
    return text;
}

void print_number(float value, CallSite at) {
    print_text(format_number(value, at));
}

// The returned end is an index into text, not a count from start. Only a leading '&' selects the
// radix form, so in "-&H1" the sign leads to the decimal form, which finds no digit and gives
// zero.
ParsedNumber parse_number(std::string_view text, std::size_t start) {
    if (start >= text.size()) return {ExtendedReal(), start};
    return text[start] == '&' ? read_radix_form(text, start) : read_decimal_form(text, start);
}

} // namespace machine
