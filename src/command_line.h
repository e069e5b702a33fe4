#pragma once
// The command line: the requests answered without a terminal.

#include <optional>
#include <span>

namespace command_line {

// Answers --help, --version or a misuse on the standard streams and returns
// the exit status; nothing when the arguments ask for the program itself.
// `arguments` are those after the program's name.
std::optional<int> answer(std::span<const char* const> arguments);

} // namespace command_line
