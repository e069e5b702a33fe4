// Program arithmetic with its fault flags read right after each step.
#include "console/program_arithmetic.h"

#include "console/runtime_error.h"

#include <atomic>
#include <cfenv>

namespace console {
namespace {

std::atomic<std::uint16_t> pending_fault{0};

constexpr int FaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The compiler may neither fold a step at compile time nor move it across
// the flag test: the operands and the result pass through memory the
// compiler cannot see into, and the barrier orders it against the calls.
template <class T>
inline T opaque(T value) {
    asm volatile("" : "+m"(value) : : "memory");
    return value;
}

#if defined(__x86_64__) || defined(__i386__)
// Every step is in the 80-bit format, which the x87 unit computes, so its own
// status word holds all the flags a step can raise; clearing and reading it
// costs a few cycles, the whole floating-point environment a hundred.
constexpr std::uint16_t X87Invalid = 0x01;
constexpr std::uint16_t X87DivisionByZero = 0x04;
constexpr std::uint16_t X87Overflow = 0x08;

void begin_step() {
    asm volatile("fnclex" : : : "memory");
}

int raised_flags() {
    std::uint16_t status = 0;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    return ((status & X87Invalid) ? FE_INVALID : 0) |
           ((status & X87DivisionByZero) ? FE_DIVBYZERO : 0) |
           ((status & X87Overflow) ? FE_OVERFLOW : 0);
}
#else
void begin_step() {
    std::feclearexcept(FaultFlags);
}

int raised_flags() {
    return std::fetestexcept(FaultFlags);
}
#endif

void end_step(ArithOperation operation) {
    const int raised = raised_flags();
    if (raised & FE_INVALID)
        note_arith_fault(ArithFault::InvalidOperation, operation);
    else if (raised & FE_DIVBYZERO)
        note_arith_fault(ArithFault::DivisionByZero, operation);
    else if (raised & FE_OVERFLOW)
        note_arith_fault(ArithFault::Overflow, operation);
}

template <class Step>
auto checked(ArithOperation operation, Step step) {
    begin_step();
    auto result = opaque(step());
    end_step(operation);
    return result;
}

} // namespace

void note_arith_fault(ArithFault fault, ArithOperation operation) {
    std::uint16_t code = error_code::Overflow;
    switch (fault) {
    case ArithFault::InvalidOperation:
        code = operation == ArithOperation::Division ? error_code::DivisionByZero
                                                     : error_code::IllegalArgument;
        break;
    case ArithFault::DivisionByZero: code = error_code::DivisionByZero; break;
    case ArithFault::Overflow: code = error_code::Overflow; break;
    }
    // A fault while another is pending is dropped: the first one is raised.
    std::uint16_t none = 0;
    pending_fault.compare_exchange_strong(none, code);
}

std::uint16_t pending_arith_fault() {
    return pending_fault.load();
}
void clear_arith_fault() {
    pending_fault.store(0);
}

void check_arith_fault(CallSite at) {
    if (pending_fault.load(std::memory_order_relaxed) != 0)
        raise_runtime_error(pending_fault.load(), at);
}

long double arith_add(long double a, long double b) {
    return checked(ArithOperation::Other, [&] { return opaque(a) + opaque(b); });
}
long double arith_sub(long double a, long double b) {
    return checked(ArithOperation::Other, [&] { return opaque(a) - opaque(b); });
}
long double arith_mul(long double a, long double b) {
    return checked(ArithOperation::Other, [&] { return opaque(a) * opaque(b); });
}
long double arith_div(long double a, long double b) {
    return checked(ArithOperation::Division, [&] { return opaque(a) / opaque(b); });
}
float arith_store(long double value) {
    return checked(ArithOperation::Other, [&] { return static_cast<float>(opaque(value)); });
}
bool arith_equal(long double a, long double b) {
    return checked(ArithOperation::Other, [&] { return opaque(a) == opaque(b); });
}
bool arith_less(long double a, long double b) {
    return checked(ArithOperation::Other, [&] { return opaque(a) < opaque(b); });
}
bool arith_greater(long double a, long double b) {
    return checked(ArithOperation::Other, [&] { return opaque(a) > opaque(b); });
}

float checked_store(long double value, CallSite at) {
    const float stored = arith_store(value);
    check_arith_fault(at);
    return stored;
}

bool checked_equal(long double a, long double b, CallSite at) {
    const bool result = arith_equal(a, b);
    check_arith_fault(at);
    return result;
}

bool checked_less(long double a, long double b, CallSite at) {
    const bool result = arith_less(a, b);
    check_arith_fault(at);
    return result;
}

bool checked_greater(long double a, long double b, CallSite at) {
    const bool result = arith_greater(a, b);
    check_arith_fault(at);
    return result;
}

} // namespace console
