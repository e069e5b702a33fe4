#pragma once
// Yes/no settings from the environment, which the host gives the machine.

namespace machine {

// T or Y yes, F or N no (either case); anything else, or no variable, unset.
enum class Setting { Unset, Yes, No };
Setting read_setting(const char* name);
// What a character decides, as read_setting does with a variable's value.
Setting setting_of(const char* value);

// The value of an environment variable, or null where it has none. Until a
// host gives one, the machine sees no environment at all.
using EnvironmentLookup = const char* (*)(const char* name);
void use_environment(EnvironmentLookup lookup);

} // namespace machine
