// The common case inline against the full steps: wherever an inline step
// takes an operand pair itself, the full step gives the same 80 bits and no
// fault; and every step, as the program calls it, gives the full step's
// result with the fault the full step raised noted, and nothing else.
//
// Input: byte 0 shapes the operands (bit 0: both made normal; bit 1: b's
// exponent moved within 70 of a's by byte 21; bit 2: both significands cut
// to whole multiples of 2^(byte 22 % 64); bit 3: b's sign made a's), bytes
// 1-10 and 11-20 are a and b as sign-and-exponent then significand, little
// endian.
#include "fuzz_check.h"
#include "machine/error_codes.h"
#include "machine/extended_real.h"
#include "machine/program_arithmetic.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using machine::ExtendedFaults;
using machine::ExtendedOrder;
using machine::ExtendedReal;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint64_t take(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i, ++at)
            if (at < size) value |= std::uint64_t{data[at]} << (8 * i);
        return value;
    }
};

ExtendedReal operand(Reader& in) {
    const auto sign_exponent = static_cast<std::uint16_t>(in.take(2));
    return ExtendedReal::from_bits(sign_exponent, in.take(8));
}

ExtendedReal normal(ExtendedReal x) {
    int exponent = x.biased_exponent();
    if (exponent == 0) exponent = 1;
    if (exponent == ExtendedReal::ExponentMask) exponent = ExtendedReal::ExponentMask - 1;
    return ExtendedReal::from_bits(
        static_cast<std::uint16_t>((x.sign_exponent() & ExtendedReal::SignBit) | exponent),
        x.significand() | ExtendedReal::IntegerBit);
}

ExtendedReal with_exponent(ExtendedReal x, int exponent) {
    if (exponent < 0 || exponent > ExtendedReal::ExponentMask) return x;
    return ExtendedReal::from_bits(
        static_cast<std::uint16_t>((x.sign_exponent() & ExtendedReal::SignBit) | exponent),
        x.significand());
}

ExtendedReal cut(ExtendedReal x, int low_bits) {
    return ExtendedReal::from_bits(x.sign_exponent(), x.significand() & (~0ull << low_bits));
}

// The run-time error a step's faults raise, as the program notes them.
std::uint16_t code_of(const ExtendedFaults& faults) {
    if (faults.invalid) return machine::error_code::IllegalArgument;
    if (faults.division_by_zero) return machine::error_code::DivisionByZero;
    if (faults.overflow) return machine::error_code::Overflow;
    return 0;
}

// The step as the program calls it notes exactly the full step's fault.
template <typename Value>
void check_noted(Value value, Value expected, const ExtendedFaults& faults, const char* what) {
    FUZZ_CHECK(value == expected, what);
    FUZZ_CHECK(machine::pending_arith_fault() == code_of(faults), what);
    machine::clear_arith_fault();
}

void check_sum(ExtendedReal a, ExtendedReal b, bool subtract) {
    ExtendedReal quick_result;
    ExtendedFaults faults;
    const bool taken = subtract ? machine::quick::subtract(a, b, quick_result)
                                : machine::quick::add(a, b, quick_result);
    const ExtendedReal full_result =
        subtract ? machine::full::subtract(a, b, faults) : machine::full::add(a, b, faults);
    if (taken) {
        FUZZ_CHECK(quick_result == full_result, "the inline sum differs from the full step's");
        FUZZ_CHECK(!faults.any(), "the inline sum took a pair whose full step faults");
        FUZZ_CHECK(machine::quick::is_normal(quick_result), "the inline sum is not normal");
    }
    machine::clear_arith_fault();
    check_noted(subtract ? machine::arith_sub(a, b) : machine::arith_add(a, b), full_result, faults,
                "the program's sum or its fault differs from the full step's");
}

void check_compare(ExtendedReal a, ExtendedReal b) {
    ExtendedOrder quick_order{};
    const bool taken = machine::quick::compare(a, b, quick_order);
    ExtendedFaults quiet_faults;
    const ExtendedOrder quiet = machine::full::compare_quiet(a, b, quiet_faults);
    ExtendedFaults signalling_faults;
    const ExtendedOrder signalling = machine::full::compare_signalling(a, b, signalling_faults);
    if (taken) {
        FUZZ_CHECK(quick_order == quiet && quick_order == signalling,
                   "the inline order differs from the full step's");
        FUZZ_CHECK(!quiet_faults.any() && !signalling_faults.any(),
                   "the inline order took a pair whose full step faults");
    }
    machine::clear_arith_fault();
    check_noted(machine::arith_equal(a, b), quiet == ExtendedOrder::Equal, quiet_faults,
                "the program's == or its fault differs from the full step's");
    check_noted(machine::arith_less(a, b), signalling == ExtendedOrder::Less, signalling_faults,
                "the program's < or its fault differs from the full step's");
    check_noted(machine::arith_greater(a, b), signalling == ExtendedOrder::Greater,
                signalling_faults, "the program's > or its fault differs from the full step's");
}

void check_store(ExtendedReal x) {
    float quick_result = 0;
    const bool taken = machine::quick::to_float(x, quick_result);
    ExtendedFaults faults;
    const auto full_bits = std::bit_cast<std::uint32_t>(machine::full::to_float(x, faults));
    if (taken) {
        FUZZ_CHECK(std::bit_cast<std::uint32_t>(quick_result) == full_bits,
                   "the inline store differs from the full step's");
        FUZZ_CHECK(!faults.any(), "the inline store took a value whose full step faults");
    }
    machine::clear_arith_fault();
    check_noted(std::bit_cast<std::uint32_t>(machine::arith_store(x)), full_bits, faults,
                "the program's store or its fault differs from the full step's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const auto shape = static_cast<std::uint8_t>(in.take(1));
    ExtendedReal a = operand(in);
    ExtendedReal b = operand(in);
    const auto distance = static_cast<int>(in.take(1) % 141) - 70;
    const auto low_bits = static_cast<int>(in.take(1) % 64);
    if ((shape & 1) != 0) {
        a = normal(a);
        b = normal(b);
    }
    if ((shape & 2) != 0) b = with_exponent(b, a.biased_exponent() + distance);
    if ((shape & 4) != 0) {
        a = cut(a, low_bits);
        b = cut(b, low_bits);
    }
    if ((shape & 8) != 0) b = a.sign() == b.sign() ? b : b.negated();

    check_sum(a, b, false);
    check_sum(a, b, true);
    check_compare(a, b);
    check_store(a);
    check_store(b);
    return 0;
}
