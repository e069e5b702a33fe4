#pragma once
// The powers of ten that number text scales by, for number_text.cpp and the
// tests that check them step by step (tests/support/machine_insides.h).

#include "machine/extended_real.h"

namespace machine::detail {

// 10^(8 * 2^i), each the extended value nearest to it (the first two exact).
inline constexpr int PowerOfTenSteps = 10;
inline constexpr ExtendedReal BinaryPowersOfTen[PowerOfTenSteps] = {
    ExtendedReal::from_bits(0x4019, 0xBEBC200000000000), // 10^8
    ExtendedReal::from_bits(0x4034, 0x8E1BC9BF04000000), // 10^16
    ExtendedReal::from_bits(0x4069, 0x9DC5ADA82B70B59E), // 10^32
    ExtendedReal::from_bits(0x40D3, 0xC2781F49FFCFA6D5), // 10^64
    ExtendedReal::from_bits(0x41A8, 0x93BA47C980E98CE0), // 10^128
    ExtendedReal::from_bits(0x4351, 0xAA7EEBFB9DF9DE8E), // 10^256
    ExtendedReal::from_bits(0x46A3, 0xE319A0AEA60E91C7), // 10^512
    ExtendedReal::from_bits(0x4D48, 0xC976758681750C17), // 10^1024
    ExtendedReal::from_bits(0x5A92, 0x9E8B3B5DC53D5DE5), // 10^2048
    ExtendedReal::from_bits(0x7525, 0xC46052028A20979B), // 10^4096
};

// x * 10^n: 10^(n mod 8) exact, then one table entry for each set bit of
// |n| / 8, every product rounded to extended.
ExtendedReal scale(ExtendedReal x, int n);

} // namespace machine::detail
