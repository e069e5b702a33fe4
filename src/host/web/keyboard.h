#pragma once
// Typed bytes and keys from the page, with the time they came, to the
// program's keys (exports the page calls; see bridge.h).

namespace host::web {

// From here on what is typed reaches the program no more.
void stop_typed_input();

} // namespace host::web
