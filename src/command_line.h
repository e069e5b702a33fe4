#pragma once
// The command line: the requests answered without a terminal.

#include <optional>
#include <span>

namespace command_line {

// Answers --help, --version or a misuse on the standard streams and returns
// the exit status; nothing when the arguments ask for the program itself.
// `arguments` are those after the program's name.
std::optional<int> answer(std::span<const char* const> arguments);
// Where the program is to record its trace: the file after --trace, else
// the one CUPIDOMETRON_TRACE names; nullptr for none.
const char* trace_file(std::span<const char* const> arguments);

} // namespace command_line
