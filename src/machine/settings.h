#pragma once
// Yes/no settings from the environment.

namespace console {

// T or Y yes, F or N no (either case); anything else, or no variable, unset.
enum class Setting { Unset, Yes, No };
Setting read_setting(const char* name);

} // namespace console
