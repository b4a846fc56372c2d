#pragma once

#include <cstdint>
#include <span>

#include "numeric/arrays.hpp"
#include "run/context.hpp"

namespace gorva {

// Attempts in a row after which the drawing of the first generation gives up.
inline constexpr int kMaxRejectedAttempts = 10000;

// The course file for which chromosome 0 starts with gene 68 set.
inline constexpr const char* kLynxCourseFile = "Gorva/LynxCanadian.txt";

struct FirstGeneration {
    std::int64_t clock_reading = 0;  // the seed before the first attempt
    bool gave_up = false;            // no feasible chromosome could be drawn
};

// Draws columns 0..C-2 of the population: random feasible chromosomes with 1 to max_regimes - 1
// thresholds, the generator restarted with seed + 1 before each attempt; column C-1 is cleared.
// With max_regimes below 2, or after kMaxRejectedAttempts rejected attempts in a row, the
// remaining columns stay without thresholds.
FirstGeneration initial_population(Context& ctx, imatrix& population, std::span<const int> sort_order);

// The run's completion of the first generation: boundary genes of every column, column 0 without
// inner genes (but gene 68 for the lynx course file when N >= 70).
void complete_first_generation(const Context& ctx, imatrix& population);

}  // namespace gorva
