#pragma once
// Waiting in tests for something another thread or process brings about.

#include <chrono>
#include <thread>

namespace test_support {

// Checks `condition` every `pause` until it holds; false when it still does
// not hold at the deadline. A pause of zero yields instead, for waits that
// thousands of steps take in turn.
template <typename Condition>
bool eventually(Condition&& condition,
                std::chrono::steady_clock::duration timeout = std::chrono::seconds(10),
                std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (pause == pause.zero())
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace test_support
