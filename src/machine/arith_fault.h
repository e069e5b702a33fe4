#pragma once
// The arithmetic fault noted by a step and not raised yet: the first one
// counts. Safe from any thread.

#include <cstdint>

namespace machine {

enum class ArithFault { InvalidOperation, DivisionByZero, Overflow };
// An invalid division (0/0) is reported as a division by zero.
enum class ArithOperation { Division, Other };
void note_arith_fault(ArithFault fault, ArithOperation operation);
// The run-time error code of the pending fault; 0 when none is pending.
std::uint16_t pending_arith_fault();
void clear_arith_fault();

} // namespace machine
