#pragma once
// The result screen: names, scale, animated bar, score and verdict.

#include "affinity/data_entry.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace affinity {

struct BarMeter {
    float shown_column = 12;
    float target_column = 12;
    float tick = 0; // lives for the whole run: never reset between tests
};

BarMeter& bar_meter();

// The verdict text for a score, or nothing (a fractional score between 15 and 50).
std::optional<std::string_view> verdict_for(float score);

// The animation loop on row 13, from the bar_meter() as it stands up to
// `score`; returns how many passes it ran.
std::int64_t run_bar_animation(float score);

void run_result_screen(const PersonEntry& him, const PersonEntry& her);

} // namespace affinity
