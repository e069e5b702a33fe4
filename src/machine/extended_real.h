#pragma once
// The 80-bit extended format in software: 1 sign bit, a 15-bit exponent biased
// by 16383 and a 64-bit significand with an explicit integer bit. Every step
// rounds to nearest, ties to even, at the full 64 bits, delivers tiny results
// as denormals, and follows the numeric coprocessor's rules for infinities and
// NaNs, so the results are the same on every processor.

#include <bit>
#include <cstdint>

namespace machine {

// The faults a step can raise. Underflow, denormal operands and inexact
// results are no faults and are not recorded.
struct ExtendedFaults {
    bool invalid = false;
    bool division_by_zero = false;
    bool overflow = false;

    constexpr bool any() const { return invalid || division_by_zero || overflow; }
    friend constexpr bool operator==(const ExtendedFaults&, const ExtendedFaults&) = default;
};

class ExtendedReal {
  public:
    static constexpr std::uint16_t SignBit = 0x8000;
    static constexpr std::uint16_t ExponentMask = 0x7FFF;
    static constexpr int ExponentBias = 16383;
    static constexpr std::uint64_t IntegerBit = 1ull << 63;
    static constexpr std::uint64_t QuietBit = 1ull << 62;

    constexpr ExtendedReal() = default; // +0

    // Every single-precision value is an extended value, so this is exact; a
    // signalling NaN comes out quiet, as loading it into the engine makes it.
    constexpr ExtendedReal(float value)
        : ExtendedReal(from_float(std::bit_cast<std::uint32_t>(value))) {}

    static constexpr ExtendedReal from_bits(std::uint16_t sign_exponent,
                                            std::uint64_t significand) {
        ExtendedReal x;
        x.sign_exponent_ = sign_exponent;
        x.significand_ = significand;
        return x;
    }
    // Exact: a 64-bit significand holds any 64-bit integer.
    static constexpr ExtendedReal from_integer(std::int64_t value) {
        const bool negative = value < 0;
        const std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        return from_magnitude(negative, magnitude);
    }
    static constexpr ExtendedReal from_unsigned(std::uint64_t value) {
        return from_magnitude(false, value);
    }

    // The NaN an invalid operation delivers when no operand is a NaN.
    static constexpr ExtendedReal indefinite() { return from_bits(0xFFFF, IntegerBit | QuietBit); }
    static constexpr ExtendedReal infinity(bool negative = false) {
        return from_bits(static_cast<std::uint16_t>((negative ? SignBit : 0) | ExponentMask),
                         IntegerBit);
    }

    constexpr std::uint16_t sign_exponent() const { return sign_exponent_; }
    constexpr std::uint64_t significand() const { return significand_; }
    constexpr bool sign() const { return (sign_exponent_ & SignBit) != 0; }
    constexpr int biased_exponent() const { return sign_exponent_ & ExponentMask; }

    constexpr bool is_zero() const { return biased_exponent() == 0 && significand_ == 0; }
    constexpr bool is_infinite() const {
        return biased_exponent() == ExponentMask && significand_ == IntegerBit;
    }
    constexpr bool is_nan() const {
        return biased_exponent() == ExponentMask && (significand_ & IntegerBit) != 0 &&
               (significand_ << 1) != 0;
    }
    constexpr bool is_signalling_nan() const { return is_nan() && (significand_ & QuietBit) == 0; }
    constexpr bool is_finite() const { return biased_exponent() != ExponentMask; }
    // Encodings the engine refuses as operands: a non-zero exponent without
    // the integer bit (unnormals, pseudo-infinities, pseudo-NaNs).
    constexpr bool is_unsupported() const {
        return biased_exponent() != 0 && (significand_ & IntegerBit) == 0;
    }

    constexpr ExtendedReal negated() const {
        return from_bits(static_cast<std::uint16_t>(sign_exponent_ ^ SignBit), significand_);
    }
    constexpr ExtendedReal magnitude() const {
        return from_bits(static_cast<std::uint16_t>(sign_exponent_ & ~SignBit), significand_);
    }

    // The same 80 bits (not numeric equality: +0 and -0 differ, a NaN equals itself).
    friend constexpr bool operator==(const ExtendedReal&, const ExtendedReal&) = default;

  private:
    static constexpr ExtendedReal from_magnitude(bool negative, std::uint64_t magnitude) {
        if (magnitude == 0) return from_bits(negative ? SignBit : 0, 0);
        const int shift = std::countl_zero(magnitude);
        return from_bits(
            static_cast<std::uint16_t>((negative ? SignBit : 0) | (ExponentBias + 63 - shift)),
            magnitude << shift);
    }

    static constexpr ExtendedReal from_float(std::uint32_t bits) {
        const bool negative = (bits >> 31) != 0;
        const auto exponent = static_cast<int>((bits >> 23) & 0xFF);
        const std::uint32_t fraction = bits & 0x7FFFFF;
        const std::uint16_t sign = negative ? SignBit : 0;
        // Normal numbers first: every program value is one, and one test tells.
        if (static_cast<unsigned>(exponent - 1) < 0xFE) [[likely]]
            return from_bits(static_cast<std::uint16_t>(sign | (exponent - 127 + ExponentBias)),
                             IntegerBit | (std::uint64_t{fraction} << 40));
        if (exponent == 0xFF) {
            if (fraction == 0) return infinity(negative);
            return from_bits(static_cast<std::uint16_t>(sign | ExponentMask),
                             IntegerBit | QuietBit | (std::uint64_t{fraction} << 40));
        }
        if (fraction == 0) return from_bits(sign, 0);
        const int shift = std::countl_zero(std::uint64_t{fraction}); // 41 or more
        return from_bits(static_cast<std::uint16_t>(sign | (ExponentBias - 126 - (shift - 40))),
                         std::uint64_t{fraction} << shift);
    }

    std::uint16_t sign_exponent_ = 0;
    std::uint64_t significand_ = 0;
};

enum class ExtendedOrder { Less, Equal, Greater, Unordered };

// The full steps, for every operand: each rounds once, takes every encoding
// and notes its faults. The inline steps below call these for what their
// common case leaves out.
namespace full {
ExtendedReal add(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults);
ExtendedReal subtract(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults);
ExtendedOrder compare_signalling(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults);
ExtendedOrder compare_quiet(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults);
float to_float(ExtendedReal x, ExtendedFaults& faults);
} // namespace full

// The common case, where no step rounds or faults: finite, normal operands
// and an exact, normal result. Each returns false, and leaves `result`
// alone, for anything else (zeros, denormals, infinities, NaNs, refused
// encodings, a result that rounds, overflows or cancels to zero).
namespace quick {

// An exponent neither 0 nor all ones, and the integer bit.
constexpr bool is_normal(ExtendedReal x) {
    return static_cast<unsigned>(x.biased_exponent() - 1) < ExtendedReal::ExponentMask - 1u &&
           (x.significand() & ExtendedReal::IntegerBit) != 0;
}

constexpr bool add(ExtendedReal a, ExtendedReal b, ExtendedReal& result) {
    if (!is_normal(a) || !is_normal(b)) return false;
    // Normal operands order by exponent, then significand: the larger first.
    if (a.biased_exponent() < b.biased_exponent() ||
        (a.biased_exponent() == b.biased_exponent() && a.significand() < b.significand())) {
        const ExtendedReal larger = b;
        b = a;
        a = larger;
    }
    const int shift = a.biased_exponent() - b.biased_exponent();
    if (shift > 63) return false;
    const std::uint64_t aligned = b.significand() >> shift;
    if (aligned << shift != b.significand()) return false; // bits below the sum's last: it rounds
    int exponent = a.biased_exponent();
    std::uint64_t significand = 0;
    if (a.sign() == b.sign()) {
        significand = a.significand() + aligned;
        if (significand < aligned) {
            // A carry out of the top: the lowest bit drops, and must be 0.
            if ((significand & 1) != 0 || exponent + 1 == ExtendedReal::ExponentMask) return false;
            significand = (significand >> 1) | ExtendedReal::IntegerBit;
            ++exponent;
        }
    } else {
        significand = a.significand() - aligned;
        if (significand == 0) return false; // exact cancellation
        const int lead = std::countl_zero(significand);
        if (exponent - lead < 1) return false; // a denormal result
        significand <<= lead;
        exponent -= lead;
    }
    result = ExtendedReal::from_bits(
        static_cast<std::uint16_t>((a.sign() ? ExtendedReal::SignBit : 0) | exponent), significand);
    return true;
}

constexpr bool subtract(ExtendedReal a, ExtendedReal b, ExtendedReal& result) {
    return add(a, b.negated(), result);
}

// Quiet and signalling alike: no normal operand is a NaN.
constexpr bool compare(ExtendedReal a, ExtendedReal b, ExtendedOrder& result) {
    if (!is_normal(a) || !is_normal(b)) return false;
    if (a == b) {
        result = ExtendedOrder::Equal;
    } else if (a.sign() != b.sign()) {
        result = a.sign() ? ExtendedOrder::Less : ExtendedOrder::Greater;
    } else {
        const bool smaller = a.biased_exponent() != b.biased_exponent()
                                 ? a.biased_exponent() < b.biased_exponent()
                                 : a.significand() < b.significand();
        result = smaller != a.sign() ? ExtendedOrder::Less : ExtendedOrder::Greater;
    }
    return true;
}

// Exact in single precision: a normal float's exponent, and no bit below its 24.
constexpr bool to_float(ExtendedReal x, float& result) {
    if (!is_normal(x)) return false;
    const int exponent = x.biased_exponent() - ExtendedReal::ExponentBias;
    if (exponent < -126 || exponent > 127) return false;
    if ((x.significand() & ((std::uint64_t{1} << 40) - 1)) != 0) return false;
    result = std::bit_cast<float>((x.sign() ? 0x80000000u : 0) |
                                  static_cast<std::uint32_t>(exponent + 127) << 23 |
                                  (static_cast<std::uint32_t>(x.significand() >> 40) & 0x7FFFFF));
    return true;
}

} // namespace quick

// The four operations, each rounded once to the extended format.
inline ExtendedReal add(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    ExtendedReal sum;
    if (quick::add(a, b, sum)) [[likely]]
        return sum;
    return full::add(a, b, faults);
}
inline ExtendedReal subtract(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    ExtendedReal difference;
    if (quick::subtract(a, b, difference)) [[likely]]
        return difference;
    return full::subtract(a, b, faults);
}
ExtendedReal multiply(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults);
ExtendedReal divide(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults);

// Ordered comparison, as for < and >: any NaN is an invalid operation.
inline ExtendedOrder compare_signalling(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    ExtendedOrder order{};
    if (quick::compare(a, b, order)) [[likely]]
        return order;
    return full::compare_signalling(a, b, faults);
}
// Quiet comparison, as for ==: only a signalling NaN is an invalid operation.
inline ExtendedOrder compare_quiet(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    ExtendedOrder order{};
    if (quick::compare(a, b, order)) [[likely]]
        return order;
    return full::compare_quiet(a, b, faults);
}

// Rounded to single precision; too large gives infinity and an overflow.
inline float to_float(ExtendedReal x, ExtendedFaults& faults) {
    float stored = 0;
    if (quick::to_float(x, stored)) [[likely]]
        return stored;
    return full::to_float(x, faults);
}
// Rounded to an integer (nearest, ties to even); out of range or a NaN gives
// the integer indefinite, -2^63, and an invalid operation.
std::int64_t to_integer(ExtendedReal x, ExtendedFaults& faults);
// Rounded to an integral extended value (nearest, ties to even).
ExtendedReal round_to_integral(ExtendedReal x, ExtendedFaults& faults);
// e with 2^e <= |x| < 2^(e+1), for a finite non-zero x.
int binary_exponent(ExtendedReal x);

// For the number conversions, which never report a fault: the steps above
// with their faults dropped.
inline ExtendedReal operator+(ExtendedReal a, ExtendedReal b) {
    ExtendedFaults dropped;
    return add(a, b, dropped);
}
inline ExtendedReal operator-(ExtendedReal a, ExtendedReal b) {
    ExtendedFaults dropped;
    return subtract(a, b, dropped);
}
inline ExtendedReal operator*(ExtendedReal a, ExtendedReal b) {
    ExtendedFaults dropped;
    return multiply(a, b, dropped);
}
inline ExtendedReal operator/(ExtendedReal a, ExtendedReal b) {
    ExtendedFaults dropped;
    return divide(a, b, dropped);
}

} // namespace machine
