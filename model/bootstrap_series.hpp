#pragma once

// Residual bootstrap series from a fitted threshold model at a fixed order, shared by the
// statistics that resample (the regime tests, the thresholds' bootstrap intervals).
//
// The series of the fit: x[0..first_t-1] as observed, then, row by row, the model's one-step
// value plus one of the fit's centred residuals drawn with replacement; z is read from the
// simulated series (its lag or its change) unless it is another column, which stays as observed.

#include <limits>
#include <random>
#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/bounds.hpp"
#include "model/fit.hpp"

namespace gorva {

// A model fitted at order p with bounds r_0..r_R: `coefficients` are those of the used columns
// of its design (fixed_order_fit).
struct BootstrapModel {
    std::span<const double> observed;  // x[0..n-1]
    std::span<const double> source;    // z's source over the observed values (the column for Column)
    ThresholdKind kind = ThresholdKind::Lag;
    const FitInput* fit = nullptr;     // n, first_t, delay, constant option
    RegimeBounds bounds{};
    int regimes = 1;
    int order = 0;
    std::span<const double> coefficients;
};

// The residuals of the observed rows first_t..n-1, less their mean.
std::vector<double> centred_residuals(const BootstrapModel& model);

// One bootstrap series into `out` (n values); for a change as threshold variable its source into
// `out_source`, else `out_source` is left empty. With a finite `low` or `high`, false as soon as a
// value leaves [low, high] or is not finite: the path diverged and is left unfinished.
bool simulate_series(const BootstrapModel& model, std::span<const double> shocks, std::mt19937_64& rng,
                     std::vector<double>& out, std::vector<double>& out_source,
                     double low = -std::numeric_limits<double>::infinity(),
                     double high = std::numeric_limits<double>::infinity());

}  // namespace gorva
