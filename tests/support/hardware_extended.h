#pragma once
// Where long double is the processor's own 80-bit extended format, it is the
// reference the software format is checked against.

#include "machine/extended_real.h"

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define EXTENDED_HARDWARE 1
#else
#define EXTENDED_HARDWARE 0
#endif

namespace machine {

// Google Test finds this through the argument's namespace, so it has to stay in console.
inline void PrintTo(const ExtendedReal& x, std::ostream* out) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.sign_exponent(),
                  static_cast<unsigned long long>(x.significand()));
    *out << text;
}

} // namespace machine

#if EXTENDED_HARDWARE

inline long double to_hardware(machine::ExtendedReal x) {
    long double value = 0;
    unsigned char bytes[sizeof(long double)] = {};
    const std::uint64_t significand = x.significand();
    const std::uint16_t sign_exponent = x.sign_exponent();
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &sign_exponent, 2);
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline machine::ExtendedReal from_hardware(long double value) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::uint64_t significand = 0;
    std::uint16_t sign_exponent = 0;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&sign_exponent, bytes + 8, 2);
    return machine::ExtendedReal::from_bits(sign_exponent, significand);
}

#endif
