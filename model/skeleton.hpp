#pragma once

// The skeleton of a fitted threshold model: the model iterated without noise,
// x[t] = f(x[t - 1], ..., x[t - p]; z[t]), and where it ends up.
//
// From a start (the last values read, or a constant start on a grid over their range) the
// skeleton runs `transient` steps and then looks at the next window of 3 `max_period` values for
// the smallest period P <= max_period with |x[t] - x[t - P]| <= tolerance over the whole window
// (tolerance: 1e-9 times the width of the values read, at least 1e-12). Period 1 is a fixed point
// (its value), a longer one a limit cycle (its P values, starting from the smallest, the regime
// each was made in, and its amplitude, half the distance between its largest and smallest value).
// Without a period the skeleton runs further windows, up to `max_steps` steps in all, and is then
// called aperiodic (a cycle longer than max_period, a slow approach, or chaos). A path that leaves
// the range of the values read widened by ten widths on each side, or is not finite, diverges
// (the forecast's rule).
//
// The threshold variable is made from the skeleton's own values (its lag or its change); another
// column has no such values, so such a model is refused.

#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/one_step.hpp"

namespace gorva {

enum class SkeletonKind { FixedPoint, Cycle, Divergence, Aperiodic };

// "fixed point", "limit cycle", "divergence", "aperiodic"; the JSON's "fixed_point", "cycle",
// "divergence", "aperiodic".
const char* skeleton_kind_text(SkeletonKind kind);
const char* skeleton_kind_key(SkeletonKind kind);

struct SkeletonInput {
    ThresholdKind threshold = ThresholdKind::Lag;
    int transient = 2000;    // steps before the first look
    int max_period = 50;
    int max_steps = 100000;  // steps before a path without a period is called aperiodic
    int grid = 0;            // constant starts on a grid over the range of the values read (0: none)
    int path_steps = 60;     // steps kept from the last values read, for a chart
};

struct SkeletonEnd {
    SkeletonKind kind = SkeletonKind::Aperiodic;
    int period = 0;               // 1 for a fixed point, P for a cycle, 0 otherwise
    std::vector<double> values;   // the fixed point, or the cycle from its smallest value
    std::vector<int> regimes;     // 1-based, the regime each of `values` was made in
    double amplitude = 0.0;       // half of max - min of the cycle's values (0 for a fixed point)
    int steps = 0;                // steps run until the period was found or the path left the range
};

// Ends that are the same attractor (kind, period and values within the tolerance) and how many of
// the grid's starts reach them.
struct SkeletonAttractor {
    SkeletonEnd end;
    int starts = 0;
};

struct Skeleton {
    SkeletonEnd from_last;              // from the last values read
    std::vector<double> path;           // the first path_steps values from the last values read
    std::vector<int> path_regimes;      // 1-based
    std::vector<double> grid_starts;    // the constant starts
    std::vector<SkeletonEnd> from_grid; // one per start
    std::vector<SkeletonAttractor> attractors;  // of the grid's starts, the most reached first
};

// `series` the values read. Throws Error (Run) for another column as threshold variable.
Skeleton model_skeleton(const OneStepModel& model, std::span<const double> series, const SkeletonInput& in);

}  // namespace gorva
