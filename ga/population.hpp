#pragma once

#include <cstdint>
#include <span>

#include "numeric/arrays.hpp"

namespace gorva {

// Attempts in a row after which the drawing of the first generation gives up.
inline constexpr int kMaxRejectedAttempts = 10000;

struct FirstGeneration {
    std::int64_t clock_reading = 0;  // the seed before the first attempt
    bool gave_up = false;            // no feasible chromosome could be drawn
};

// What drawing the first generation uses of the settings.
struct PopulationShape {
    int n_chromosomes;  // C
    int n_observations;  // N
    int max_regimes;
    int min_obs;
    int max_ar_order;
    int delay;
};

// Draws columns 0..C-2 of the population: random feasible chromosomes with 1 to max_regimes - 1
// thresholds, the generator restarted with seed + 1 before each attempt (seed = clock_reading);
// column C-1 is cleared. With max_regimes below 2, or after kMaxRejectedAttempts rejected
// attempts in a row (then `gave_up` is set), the remaining columns stay without thresholds.
FirstGeneration initial_population(const PopulationShape& shape, std::int64_t clock_reading, imatrix& population,
                                   std::span<const int> sort_order);

// The run's completion of the first generation: boundary genes of every column, column 0 without
// inner genes (but gene 68 when `lynx_course_file` and N >= 70).
void complete_first_generation(int C, int N, bool lynx_course_file, imatrix& population);

}  // namespace gorva
