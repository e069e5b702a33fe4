#pragma once
// The bytes that take the terminal over, and the ones that hand it back.

#include "render/terminal_capabilities.h"

#include <string>

namespace console {

std::string take_over_sequence(const TerminalCapabilities& capabilities = {});
std::string hand_back_sequence(const TerminalCapabilities& capabilities = {});
// Whether the frames give the cursor the colour of the text at it.
bool sets_cursor_colour(const TerminalCapabilities& capabilities);

} // namespace console
