#pragma once
// Texts shared by several screens (code page 437 bytes).

#include <string_view>

namespace affinity {

// 80 characters: it fills row 1.
inline constexpr std::string_view ProgramTitleLine = "CUPIDOMETRON - Elaboratore di Affinit\x85"
                                                     " dell'Institiut of Scienz of Brumbolt     ";
static_assert(ProgramTitleLine.size() == 80);

} // namespace affinity
