#pragma once
// The fixed rules that turn two people into a score.

#include "affinity/data_entry.h"

namespace affinity {

float compute_affinity_score(const PersonEntry& him, const PersonEntry& her);

} // namespace affinity
