#pragma once
// The long comparison runs: blocks of a numbered range spread over every
// core, a small deterministic random source per block, and the first few
// findings kept for the report.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

class Findings {
  public:
    void add(std::string finding) {
        std::lock_guard guard(lock_);
        ++count_;
        if (kept_.size() < 20) kept_.push_back(std::move(finding));
    }
    std::uint64_t count() const { return count_; }
    const std::vector<std::string>& first() const { return kept_; }

  private:
    std::mutex lock_;
    std::uint64_t count_ = 0;
    std::vector<std::string> kept_;
};

struct ParallelRun {
    double seconds;
    unsigned threads;
};

// Calls work(first, last) for consecutive blocks of [0, count) on every core.
template <class Work>
ParallelRun run_on_every_core(std::uint64_t count, std::uint64_t block, Work work) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    const auto run_blocks = [&] {
        for (std::uint64_t first; (first = next.fetch_add(block)) < count;)
            work(first, std::min(count, first + block));
    };
    // One core (WebAssembly has no threads at all): the blocks run right here.
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads && threads > 1; ++i)
        pool.emplace_back(run_blocks);
    if (pool.empty()) run_blocks();
    for (auto& thread : pool)
        thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, threads};
}
