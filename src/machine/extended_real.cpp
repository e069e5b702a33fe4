// Extended arithmetic on integers: exact products and quotients in 128 bits,
// then one rounding to the format.
#include "machine/extended_real.h"

#include <bit>
#include <utility>

namespace machine {
namespace {

__extension__ typedef unsigned __int128 Wide; // GCC and clang on every 64-bit target

int leading_zeros(Wide x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? std::countl_zero(high)
                     : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
}

constexpr int MaxExponent = 16383;  // of a finite value, unbiased
constexpr int MinExponent = -16382; // of a normal value, unbiased
constexpr std::uint16_t ExponentMask = ExtendedReal::ExponentMask;
constexpr std::uint64_t IntegerBit = ExtendedReal::IntegerBit;
constexpr std::uint64_t QuietBit = ExtendedReal::QuietBit;

enum class Kind { Zero, Finite, Infinite, NaN, Unsupported };

constexpr Kind kind_of(ExtendedReal x) {
    if (x.is_unsupported()) return Kind::Unsupported;
    if (x.biased_exponent() == ExponentMask) return x.is_infinite() ? Kind::Infinite : Kind::NaN;
    return x.is_zero() ? Kind::Zero : Kind::Finite;
}

// A finite non-zero value as significand x 2^(exponent - 63), the significand
// normalised to its top bit (denormals and pseudo-denormals included).
struct Unpacked {
    bool sign;
    int exponent;
    std::uint64_t significand;
};

Unpacked unpack(ExtendedReal x) {
    const int biased = x.biased_exponent();
    if (biased != 0) return {x.sign(), biased - ExtendedReal::ExponentBias, x.significand()};
    const int shift = std::countl_zero(x.significand());
    return {x.sign(), MinExponent - shift, x.significand() << shift};
}

ExtendedReal signed_zero(bool negative) {
    return ExtendedReal::from_bits(negative ? ExtendedReal::SignBit : 0, 0);
}

std::uint16_t sign_exponent(bool negative, int biased) {
    return static_cast<std::uint16_t>((negative ? ExtendedReal::SignBit : 0) | biased);
}

// A significand cut to `precision` bits at `exponent`, rounded to nearest
// even; below `min_exponent` the cut moves up and the value comes out denormal.
struct Rounded {
    std::uint64_t significand; // precision bits, top bit set unless denormal
    int exponent;              // of the top bit position; min_exponent when denormal
    bool denormal;
};

// value = sig x 2^(exponent - 127) with bit 127 of sig set; `sticky` says
// that non-zero bits lie below sig.
Rounded round_wide(Wide sig, int exponent, bool sticky, int precision, int min_exponent) {
    int cut = 128 - precision; // bits dropped below the kept ones
    const bool tiny = exponent < min_exponent;
    if (tiny) cut += min_exponent - exponent;
    std::uint64_t kept = 0;
    bool half = false;
    bool rest = sticky;
    if (cut > 128) {
        rest = rest || sig != 0;
    } else if (cut == 128) {
        half = (sig >> 127) != 0;
        rest = rest || (sig << 1) != 0;
    } else {
        kept = static_cast<std::uint64_t>(sig >> cut);
        half = ((sig >> (cut - 1)) & 1) != 0;
        rest = rest || (sig & ((Wide{1} << (cut - 1)) - 1)) != 0;
    }
    if (tiny) exponent = min_exponent;
    if (half && (rest || (kept & 1) != 0)) {
        ++kept;
        // A carry out of the top bit makes the next power of two. (A denormal
        // carried into its top bit is simply the smallest normal value.)
        if (precision == 64 ? kept == 0 : (kept >> precision) != 0) {
            kept = std::uint64_t{1} << (precision - 1);
            ++exponent;
        }
    }
    const bool denormal = (kept >> (precision - 1)) == 0;
    return {kept, exponent, denormal};
}

// Rounds the exact value sig x 2^(exponent - 127) to the extended format.
ExtendedReal round_to_extended(bool negative, Wide sig, int exponent, bool sticky,
                               ExtendedFaults& faults) {
    const Rounded r = round_wide(sig, exponent, sticky, 64, MinExponent);
    if (r.denormal) return ExtendedReal::from_bits(sign_exponent(negative, 0), r.significand);
    if (r.exponent > MaxExponent) {
        faults.overflow = true;
        return ExtendedReal::infinity(negative);
    }
    return ExtendedReal::from_bits(sign_exponent(negative, r.exponent + ExtendedReal::ExponentBias),
                                   r.significand);
}

ExtendedReal repacked(Unpacked x) {
    ExtendedFaults none;
    return round_to_extended(x.sign, Wide{x.significand} << 64, x.exponent, false, none);
}

ExtendedReal quieted(ExtendedReal nan) {
    return ExtendedReal::from_bits(nan.sign_exponent(), nan.significand() | QuietBit);
}

// The result of a two-operand step that has a NaN or an unsupported operand:
// a signalling NaN or an unsupported encoding is an invalid operation; with
// two NaNs the larger significand wins, a quiet one over a signalling one.
ExtendedReal propagated_nan(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    if (a.is_unsupported() || b.is_unsupported()) {
        faults.invalid = true;
        return ExtendedReal::indefinite();
    }
    if (a.is_signalling_nan() || b.is_signalling_nan()) faults.invalid = true;
    if (!a.is_nan()) return quieted(b);
    if (!b.is_nan()) return quieted(a);
    if (a.is_signalling_nan() != b.is_signalling_nan()) return a.is_signalling_nan() ? b : a;
    if (a.significand() != b.significand())
        return quieted(a.significand() > b.significand() ? a : b);
    return quieted(a.sign() ? b : a); // equal significands: the positive one
}

ExtendedReal invalid_result(ExtendedFaults& faults) {
    faults.invalid = true;
    return ExtendedReal::indefinite();
}

bool is_nan_or_unsupported(Kind kind) {
    return kind == Kind::NaN || kind == Kind::Unsupported;
}

// Right shift that folds every bit shifted out into bit 0, enough to round
// the difference correctly with the guard bits below the 64 kept.
Wide shift_right_jamming(Wide value, int shift) {
    if (shift == 0) return value;
    if (shift >= 128) return value != 0 ? 1 : 0;
    const bool lost = (value & ((Wide{1} << shift) - 1)) != 0;
    return (value >> shift) | (lost ? 1 : 0);
}

bool magnitude_less(Unpacked a, Unpacked b) {
    return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

// Both operands finite and non-zero.
ExtendedReal add_finite(Unpacked a, Unpacked b, ExtendedFaults& faults) {
    if (magnitude_less(a, b)) std::swap(a, b);
    // One bit of headroom above the larger operand holds the carry of a sum.
    const Wide big = Wide{a.significand} << 63;
    const Wide small = shift_right_jamming(Wide{b.significand} << 63, a.exponent - b.exponent);
    const Wide sum = a.sign == b.sign ? big + small : big - small;
    if (sum == 0) return signed_zero(false); // exact cancellation
    const int shift = leading_zeros(sum);
    return round_to_extended(a.sign, sum << shift, a.exponent + 1 - shift, false, faults);
}

ExtendedReal add_signed(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    const Kind ka = kind_of(a);
    const Kind kb = kind_of(b);
    if (is_nan_or_unsupported(ka) || is_nan_or_unsupported(kb)) return propagated_nan(a, b, faults);
    if (ka == Kind::Infinite || kb == Kind::Infinite) {
        if (ka == Kind::Infinite && kb == Kind::Infinite && a.sign() != b.sign())
            return invalid_result(faults);
        return ka == Kind::Infinite ? a : b;
    }
    if (ka == Kind::Zero && kb == Kind::Zero) return signed_zero(a.sign() && b.sign());
    if (ka == Kind::Zero) return repacked(unpack(b));
    if (kb == Kind::Zero) return repacked(unpack(a));
    return add_finite(unpack(a), unpack(b), faults);
}

} // namespace

ExtendedReal full::add(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    return add_signed(a, b, faults);
}

ExtendedReal full::subtract(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    // A NaN keeps its own sign: only numbers are negated.
    if (b.is_nan() || b.is_unsupported()) return propagated_nan(a, b, faults);
    return add_signed(a, b.negated(), faults);
}

ExtendedReal multiply(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    const Kind ka = kind_of(a);
    const Kind kb = kind_of(b);
    if (is_nan_or_unsupported(ka) || is_nan_or_unsupported(kb)) return propagated_nan(a, b, faults);
    const bool negative = a.sign() != b.sign();
    if (ka == Kind::Infinite || kb == Kind::Infinite) {
        if (ka == Kind::Zero || kb == Kind::Zero) return invalid_result(faults);
        return ExtendedReal::infinity(negative);
    }
    if (ka == Kind::Zero || kb == Kind::Zero) return signed_zero(negative);
    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    const Wide product = Wide{x.significand} * y.significand; // 2^126 <= product < 2^128
    const bool top = (product >> 127) != 0;
    return round_to_extended(negative, top ? product : product << 1,
                             x.exponent + y.exponent + (top ? 1 : 0), false, faults);
}

ExtendedReal divide(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    const Kind ka = kind_of(a);
    const Kind kb = kind_of(b);
    if (is_nan_or_unsupported(ka) || is_nan_or_unsupported(kb)) return propagated_nan(a, b, faults);
    const bool negative = a.sign() != b.sign();
    if (ka == Kind::Infinite) {
        if (kb == Kind::Infinite) return invalid_result(faults);
        return ExtendedReal::infinity(negative);
    }
    if (kb == Kind::Infinite) return signed_zero(negative);
    if (kb == Kind::Zero) {
        if (ka == Kind::Zero) return invalid_result(faults);
        faults.division_by_zero = true;
        return ExtendedReal::infinity(negative);
    }
    if (ka == Kind::Zero) return signed_zero(negative);
    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    const Wide dividend = Wide{x.significand} << 64;
    const Wide quotient = dividend / y.significand; // 2^63 < quotient < 2^65
    const auto remainder = static_cast<std::uint64_t>(dividend % y.significand);
    if ((quotient >> 64) != 0)
        return round_to_extended(negative, quotient << 63, x.exponent - y.exponent, remainder != 0,
                                 faults);
    // 64 quotient bits: the remainder decides the half and the rest below them.
    const Wide twice = Wide{remainder} << 1;
    const bool half = twice >= y.significand;
    const bool rest = remainder != 0 && twice != y.significand;
    const Wide sig = (quotient << 64) | (Wide{half ? 1u : 0u} << 63) | (rest ? 1u : 0u);
    return round_to_extended(negative, sig, x.exponent - y.exponent - 1, false, faults);
}

namespace {

ExtendedOrder compare_numbers(ExtendedReal a, ExtendedReal b) {
    const Kind ka = kind_of(a);
    const Kind kb = kind_of(b);
    if (ka == Kind::Zero && kb == Kind::Zero) return ExtendedOrder::Equal;
    if (ka != Kind::Zero && kb != Kind::Zero && a.sign() == b.sign()) {
        // Same sign, both non-zero: compare magnitudes, infinities largest.
        const auto key = [](ExtendedReal x, Kind kind) {
            if (kind == Kind::Infinite) return Unpacked{false, MaxExponent + 1, 0};
            return unpack(x);
        };
        const Unpacked x = key(a, ka);
        const Unpacked y = key(b, kb);
        if (x.exponent == y.exponent && x.significand == y.significand) return ExtendedOrder::Equal;
        const bool smaller = magnitude_less(x, y);
        return smaller != a.sign() ? ExtendedOrder::Less : ExtendedOrder::Greater;
    }
    // Different signs, or one zero: the sign of the non-zero one decides.
    const bool a_below = ka == Kind::Zero ? !b.sign() : a.sign();
    return a_below ? ExtendedOrder::Less : ExtendedOrder::Greater;
}

ExtendedOrder compare(ExtendedReal a, ExtendedReal b, bool signalling, ExtendedFaults& faults) {
    if (a.is_unsupported() || b.is_unsupported()) {
        faults.invalid = true;
        return ExtendedOrder::Unordered;
    }
    if (a.is_nan() || b.is_nan()) {
        if (signalling || a.is_signalling_nan() || b.is_signalling_nan()) faults.invalid = true;
        return ExtendedOrder::Unordered;
    }
    return compare_numbers(a, b);
}

} // namespace

ExtendedOrder full::compare_signalling(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    return compare(a, b, true, faults);
}

ExtendedOrder full::compare_quiet(ExtendedReal a, ExtendedReal b, ExtendedFaults& faults) {
    return compare(a, b, false, faults);
}

float full::to_float(ExtendedReal x, ExtendedFaults& faults) {
    const std::uint32_t sign = x.sign() ? 0x80000000u : 0;
    switch (kind_of(x)) {
    case Kind::Unsupported: faults.invalid = true; return std::bit_cast<float>(0xFFC00000u);
    case Kind::Zero: return std::bit_cast<float>(sign);
    case Kind::Infinite: return std::bit_cast<float>(sign | 0x7F800000u);
    case Kind::NaN:
        if (x.is_signalling_nan()) faults.invalid = true;
        return std::bit_cast<float>(sign | 0x7FC00000u |
                                    static_cast<std::uint32_t>((x.significand() >> 40) & 0x7FFFFF));
    case Kind::Finite: break;
    }
    const Unpacked u = unpack(x);
    const Rounded r = round_wide(Wide{u.significand} << 64, u.exponent, false, 24, -126);
    if (r.exponent > 127) {
        faults.overflow = true;
        return std::bit_cast<float>(sign | 0x7F800000u);
    }
    const auto fraction = static_cast<std::uint32_t>(r.significand & 0x7FFFFF);
    const std::uint32_t biased = r.denormal ? 0 : static_cast<std::uint32_t>(r.exponent + 127);
    return std::bit_cast<float>(sign | (biased << 23) | fraction);
}

ExtendedReal round_to_integral(ExtendedReal x, ExtendedFaults& faults) {
    switch (kind_of(x)) {
    case Kind::Unsupported: return invalid_result(faults);
    case Kind::NaN:
        if (x.is_signalling_nan()) faults.invalid = true;
        return quieted(x);
    case Kind::Zero:
    case Kind::Infinite: return x;
    case Kind::Finite: break;
    }
    const Unpacked u = unpack(x);
    if (u.exponent >= 63) return x;  // no fraction bits
    const int cut = 63 - u.exponent; // significand bits below the units
    std::uint64_t integer = cut >= 64 ? 0 : u.significand >> cut;
    bool half = false;
    bool rest = false;
    if (cut > 64) {
        rest = true; // all of it lies below one half
    } else if (cut == 64) {
        half = (u.significand >> 63) != 0;
        rest = (u.significand << 1) != 0;
    } else {
        half = ((u.significand >> (cut - 1)) & 1) != 0;
        rest = (u.significand & ((std::uint64_t{1} << (cut - 1)) - 1)) != 0;
    }
    if (half && (rest || (integer & 1) != 0)) ++integer;
    if (integer == 0) return signed_zero(u.sign);
    const ExtendedReal magnitude = ExtendedReal::from_unsigned(integer);
    return u.sign ? magnitude.negated() : magnitude;
}

std::int64_t to_integer(ExtendedReal x, ExtendedFaults& faults) {
    constexpr std::int64_t Indefinite = INT64_MIN;
    const Kind kind = kind_of(x);
    if (kind == Kind::Zero) return 0;
    if (kind != Kind::Finite) {
        faults.invalid = true;
        return Indefinite;
    }
    const ExtendedReal integral = round_to_integral(x, faults);
    if (integral.is_zero()) return 0;
    const Unpacked u = unpack(integral);
    if (u.exponent > 63 || (u.exponent == 63 && !(u.sign && u.significand == IntegerBit))) {
        faults.invalid = true;
        return Indefinite;
    }
    const std::uint64_t magnitude = u.significand >> (63 - u.exponent);
    return u.sign ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

int binary_exponent(ExtendedReal x) {
    return unpack(x).exponent;
}

} // namespace machine
