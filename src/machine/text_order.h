#pragma once
// How the program orders two texts.

#include <string_view>

namespace machine {

enum class TextOrder { Less, Equal, Greater };
// Byte by byte as unsigned values, then by length.
TextOrder compare_text(std::string_view a, std::string_view b);

} // namespace machine
