#include "machine/arith_fault.h"

#include "machine/error_codes.h"

namespace machine {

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
    detail::pending_fault.compare_exchange_strong(none, code);
}

} // namespace machine
