#pragma once

#include <span>

namespace gorva {

// Arithmetic mean, summed in index order; 0 values give not-a-number.
double mean(std::span<const double> x);
// Sum of squared deviations from the mean divided by n (not n - 1); 0 values give not-a-number.
double variance(std::span<const double> x);
// a - b when a > b, otherwise exactly 0.0 (also for an unordered comparison).
double positive_part(double a, double b);
// The generator's next integer divided by 32767.0: a value k/32767 in [0, 1].
double uniform_random();

}  // namespace gorva
