#pragma once
// A failed invariant aborts, so libFuzzer records the input as a crash. Not
// assert(): the fuzz build defines NDEBUG.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, what);       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
