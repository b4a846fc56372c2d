/*
 * Basic sample statistics, and a uniform draw that advances the shared random generator.
 */
#include "numeric/stats.hpp"

#include "numeric/random.hpp"

namespace gorva {

double mean(std::span<const double> x) {
    double sum = 0.0;
    for (double v : x) sum += v;
    return sum / static_cast<double>(x.size());
}

// Takes two passes, the mean first: 1, 2, 3 give m = 2 and 2 / 3.
double variance(std::span<const double> x) {
    const double m = mean(x);
    double sum = 0.0;
    for (double v : x) sum += (v - m) * (v - m);
    return sum / static_cast<double>(x.size());
}

double positive_part(double a, double b) { return a > b ? a - b : 0.0; }

double uniform_random() { return rng_next() / 32767.0; }

}  // namespace gorva
