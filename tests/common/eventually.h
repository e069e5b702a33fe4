#pragma once
// Waiting in tests for something another thread or process brings about.

#include <chrono>
#include <thread>

namespace test_support {

// Checks `condition` every millisecond until it holds; false when it still
// does not hold at the deadline.
template <typename Condition>
bool eventually(Condition&& condition,
                std::chrono::steady_clock::duration timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace test_support
