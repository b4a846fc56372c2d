#include "model/bootstrap_series.hpp"

#include <cmath>

#include "model/design.hpp"
#include "model/regime_rules.hpp"
#include "model/statistics_random.hpp"
#include "model/threshold_source.hpp"

namespace gorva {

namespace {

// The model's one-step value from a filled design row.
double one_step(const BootstrapModel& model, std::span<const double> row) {
    const int K = model.regimes + 1;
    double value = 0.0;
    for (int c = 0, u = 0; c < (model.order + 1) * K; ++c)
        if (design_column_used(c, K, model.fit->constant_option)) value += model.coefficients[u++] * row[c];
    return value;
}

// A simulated z may leave the observed range. It is placed and weighted as the forecast's one-step
// prediction does: below the sample's minimum r_0 in the first regime (the fit's rule would put a
// value outside every interval in the last one), with the coefficients' slope in z extended there
// as it is above r_R (the design's first hinge max(z - r_0, 0) would hold them at their value at r_0).
int regime_of(const BootstrapModel& model, double z) {
    return z < model.bounds[0] ? 0 : regime_by_value(z, model.bounds, model.regimes);
}

void extend_below_range(const BootstrapModel& model, double z, std::span<double> row) {
    if (!(z < model.bounds[0])) return;
    const int K = model.regimes + 1;
    const double below = z - model.bounds[0];
    for (int k = 1; k <= model.order; ++k) row[static_cast<std::size_t>(k * K + 1)] = below * row[static_cast<std::size_t>(k * K)];
}

}  // namespace

std::vector<double> centred_residuals(const BootstrapModel& model) {
    const FitInput& in = *model.fit;
    std::vector<double> shocks;
    std::vector<double> row(static_cast<std::size_t>((model.order + 1) * (model.regimes + 1)));
    for (int t = in.first_t; t < in.n; ++t) {
        fill_design_row(row, model.observed, model.source, t, in.delay, model.order, model.bounds, model.regimes,
                        in.constant_option);
        shocks.push_back(model.observed[t] - one_step(model, row));
    }
    double mean = 0.0;
    for (const double e : shocks) mean += e;
    mean /= static_cast<double>(shocks.size());
    for (double& e : shocks) e -= mean;
    return shocks;
}

bool simulate_series(const BootstrapModel& model, std::span<const double> shocks, std::mt19937_64& rng,
                     std::vector<double>& out, std::vector<double>& out_source, double low, double high) {
    const bool bounded = std::isfinite(low) || std::isfinite(high);
    const FitInput& in = *model.fit;
    const int d = in.delay;
    out.assign(model.observed.begin(), model.observed.begin() + in.n);
    std::vector<double> row(static_cast<std::size_t>((model.order + 1) * (model.regimes + 1)));
    for (int t = in.first_t; t < in.n; ++t) {
        double z = 0.0;
        if (model.kind == ThresholdKind::Lag) z = out[t - d];
        else if (model.kind == ThresholdKind::Difference) z = out[t - d] - out[t - d - 1];
        else z = model.source[static_cast<std::size_t>(t - d)];
        fill_design_row_with_z(row, out, t, z, regime_of(model, z), model.order, model.bounds, model.regimes,
                               in.constant_option);
        extend_below_range(model, z, row);
        out[t] = one_step(model, row) + shocks[uniform_index(rng, shocks.size())];
        if (bounded && !(out[t] >= low && out[t] <= high)) return false;
    }
    out_source.clear();
    if (model.kind == ThresholdKind::Difference) out_source = make_threshold_source(model.kind, out);
    return true;
}

}  // namespace gorva
