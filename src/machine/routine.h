#pragma once
// A routine of the program: its main routine, and the form of a key handler.

namespace machine {

using Routine = void (*)();

} // namespace machine
