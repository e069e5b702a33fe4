#pragma once
// What only tests ask of the key traps.

namespace machine::testing {

bool key_trap_pending(int key);
// Handler activations open right now.
int open_handler_activations();

} // namespace machine::testing
