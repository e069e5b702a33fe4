#pragma once
// A routine of the program: its main routine, and the form of a key handler.

namespace console {

using Routine = void (*)();

} // namespace console
