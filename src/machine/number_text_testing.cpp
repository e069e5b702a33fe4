#include "machine/number_text_testing.h"

#include "machine/number_text_detail.h"

namespace machine {

ExtendedReal testing::power_of_ten_step(int i) {
    return detail::BinaryPowersOfTen[i];
}

ExtendedReal testing::scale_by_power_of_ten(ExtendedReal x, int n) {
    return detail::scale(x, n);
}

} // namespace machine
