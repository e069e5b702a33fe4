#pragma once
// Builds that run many times slower than release: sanitizers, Debug, an
// emulated processor. They take the heaviest loops in a share, enough to
// run the same code under their checks; the release build runs them whole.

#include <algorithm>

namespace test_support {

#ifdef CUPIDOMETRON_SLOW_BUILD
inline constexpr bool SlowBuild = true;
#else
inline constexpr bool SlowBuild = false;
#endif

// `whole` runs in release, one in `share` of them (at least one) in a slow build.
constexpr int runs_of(int whole, int share) {
    return SlowBuild ? std::max(1, whole / share) : whole;
}

} // namespace test_support
