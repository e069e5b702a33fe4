#pragma once
// The arithmetic fault noted by a step and not raised yet: the first one
// counts. Safe from any thread; a look at it is one load, without a call.

#include <atomic>
#include <cstdint>

namespace machine {

enum class ArithFault { InvalidOperation, DivisionByZero, Overflow };
// An invalid division (0/0) is reported as a division by zero.
enum class ArithOperation { Division, Other };
void note_arith_fault(ArithFault fault, ArithOperation operation);

namespace detail {
inline std::atomic<std::uint16_t> pending_fault{0};
} // namespace detail

// The run-time error code of the pending fault; 0 when none is pending.
inline std::uint16_t pending_arith_fault() {
    return detail::pending_fault.load(std::memory_order_acquire);
}
inline void clear_arith_fault() {
    detail::pending_fault.store(0);
}

} // namespace machine
