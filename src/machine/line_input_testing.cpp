#include "machine/line_input_testing.h"

#include "machine/line_input_detail.h"
#include "machine/program_arithmetic.h"

namespace machine {

float testing::read_number_field(CallSite at) {
    return checked_store(detail::read_number_value(input_line()), at);
}

} // namespace machine
