#include "machine/text_order.h"

namespace machine {

// Byte by byte as unsigned values (how char_traits<char> compares), then by
// length.
TextOrder compare_text(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    if (order == 0) return TextOrder::Equal;
    return order < 0 ? TextOrder::Less : TextOrder::Greater;
}

} // namespace machine
