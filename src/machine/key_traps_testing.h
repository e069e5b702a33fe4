#pragma once
// What only tests ask of the key traps.

namespace console::testing {

bool key_trap_pending(int key);
// Handler activations open right now.
int open_handler_activations();

} // namespace console::testing
