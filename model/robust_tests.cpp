#include "model/robust_tests.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/design.hpp"
#include "model/least_squares.hpp"
#include "model/regime_rules.hpp"
#include "model/statistics_random.hpp"
#include "numeric/replications.hpp"
#include "model/threshold_source.hpp"

namespace gorva {

FixedDesignWald::FixedDesignWald(std::vector<double> X, int rows, int k, int q)
    : X_(std::move(X)), rows_(rows), k_(k), q_(q) {
    if (rows <= k || q <= 0 || q > k) return;
    dmatrix xtx(1, k, 1, k);
    for (int u = 1; u <= k; ++u)
        for (int v = 1; v <= k; ++v) xtx[u][v] = 0.0;
    for (int t = 0; t < rows; ++t) {
        const double* x = &X_[static_cast<std::size_t>(t) * k];
        for (int u = 0; u < k; ++u)
            for (int v = 0; v < k; ++v) xtx[u + 1][v + 1] += x[u] * x[v];
    }
    if (gauss_jordan_invert(xtx, k) == 0) return;
    A_.resize(static_cast<std::size_t>(k) * k);
    for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v) A_[static_cast<std::size_t>(u) * k + v] = xtx[u + 1][v + 1];
    h_.resize(static_cast<std::size_t>(rows));
    G_.resize(static_cast<std::size_t>(rows) * q);
    std::vector<double> Ax(static_cast<std::size_t>(k));
    for (int t = 0; t < rows; ++t) {
        const double* x = &X_[static_cast<std::size_t>(t) * k];
        double h = 0.0;
        for (int u = 0; u < k; ++u) {
            Ax[u] = 0.0;
            for (int v = 0; v < k; ++v) Ax[u] += A_[static_cast<std::size_t>(u) * k + v] * x[v];
            h += x[u] * Ax[u];
        }
        h_[t] = h;
        for (int j = 0; j < q; ++j) G_[static_cast<std::size_t>(t) * q + j] = Ax[k - q + j];
    }
    valid_ = true;
}

std::optional<double> FixedDesignWald::wald(std::span<const double> y) const {
    if (!valid_) return std::nullopt;
    const int k = k_, q = q_;
    std::vector<double> xty(static_cast<std::size_t>(k), 0.0), b(static_cast<std::size_t>(k), 0.0);
    for (int t = 0; t < rows_; ++t) {
        const double* x = &X_[static_cast<std::size_t>(t) * k];
        for (int u = 0; u < k; ++u) xty[u] += x[u] * y[t];
    }
    for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v) b[u] += A_[static_cast<std::size_t>(u) * k + v] * xty[v];
    dmatrix V(1, q, 1, q);
    for (int i = 1; i <= q; ++i)
        for (int j = 1; j <= q; ++j) V[i][j] = 0.0;
    for (int t = 0; t < rows_; ++t) {
        if (!(h_[t] < 1.0)) continue;  // fitted exactly whatever its variance
        const double* x = &X_[static_cast<std::size_t>(t) * k];
        double fitted = 0.0;
        for (int u = 0; u < k; ++u) fitted += x[u] * b[u];
        const double e = (y[t] - fitted) / (1.0 - h_[t]);
        const double w = e * e;
        const double* g = &G_[static_cast<std::size_t>(t) * q];
        for (int i = 0; i < q; ++i)
            for (int j = 0; j < q; ++j) V[i + 1][j + 1] += g[i] * g[j] * w;
    }
    if (gauss_jordan_invert(V, q) == 0) return std::nullopt;
    double W = 0.0;
    for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j) W += b[k - q + i] * V[i + 1][j + 1] * b[k - q + j];
    if (!std::isfinite(W)) return std::nullopt;
    return W;
}

void rademacher(std::mt19937_64& rng, std::span<double> w) {
    for (double& v : w) v = (rng() >> 63) != 0 ? 1.0 : -1.0;
}

namespace {

bool has_constant(ConstantOption option) {
    return option == ConstantOption::Unique || option == ConstantOption::Distinct;
}

// The two-regime design of threshold r at order p: H0's columns (the constant when the option has
// one, the lags), then the added ones (Distinct Constant: the second regime's dummy; every
// option: both hinge columns of each lag). The same span as the fit's own design.
FixedDesignWald two_regime_design(std::span<const double> series, std::span<const double> source, const FitInput& in,
                                  int p, double r) {
    const auto [lo, hi] = std::minmax_element(source.begin(), source.begin() + in.n);
    RegimeBounds b{};
    b[0] = *lo;
    b[1] = r;
    b[2] = *hi;
    constexpr int R = 2, K = 3;
    const bool constant = has_constant(in.constant_option);
    const bool distinct = in.constant_option == ConstantOption::Distinct;
    const int k0 = (constant ? 1 : 0) + p;
    const int q = (distinct ? 1 : 0) + 2 * p;
    const int k = k0 + q;
    const int rows = in.n - in.first_t;
    std::vector<double> X(static_cast<std::size_t>(std::max(rows, 0)) * k);
    std::vector<double> full(static_cast<std::size_t>((p + 1) * K));
    for (int row = 0; row < rows; ++row) {
        const int t = in.first_t + row;
        const double z = source[t - in.delay];
        fill_design_row_with_z(full, series, t, z, regime_by_value(z, b, R), p, b, R, in.constant_option);
        double* x = &X[static_cast<std::size_t>(row) * k];
        int c = 0;
        if (constant) x[c++] = 1.0;
        for (int j = 1; j <= p; ++j) x[c++] = full[j * K];
        if (distinct) x[c++] = full[2];
        for (int j = 1; j <= p; ++j) {
            x[c++] = full[j * K + 1];
            x[c++] = full[j * K + 2];
        }
    }
    return FixedDesignWald(std::move(X), rows, k, q);
}

}  // namespace

LinearityTest robust_linearity_test(std::span<const double> series, const LinearityInput& in,
                                    const LinearityProgress& progress, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    LinearityTest out;
    out.robust = true;
    const auto start = start_linearity_test(series, in, source, out);
    if (!start) return out;
    const LinearModel* h0 = &start->h0;
    const int p = h0->order;
    const std::vector<double>& candidates = start->candidates;
    const int rows = in.fit.n - in.fit.first_t;
    std::vector<double> y(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) y[row] = series[in.fit.first_t + row];

    std::vector<FixedDesignWald> designs;
    out.statistic = -std::numeric_limits<double>::infinity();
    int fitted = 0;
    for (const double r : candidates) {
        FixedDesignWald design = two_regime_design(series, source, in.fit, p, r);
        const auto W = design.wald(y);
        if (!W) continue;
        ++fitted;
        if (*W > out.statistic) {
            out.statistic = *W;
            out.threshold = r;
        }
        designs.push_back(std::move(design));
    }
    if (fitted == 0) {
        out.failure = LinearityFailure::NoCandidate;
        return out;
    }
    const bool distinct = in.fit.constant_option == ConstantOption::Distinct;
    out.added_columns = (distinct ? 1 : 0) + 2 * p;
    out.degrees_of_freedom = rows - (has_constant(in.fit.constant_option) ? 1 : 0) - p - out.added_columns;

    // Replication b draws its weights from its own stream: any number of threads, one result.
    const std::vector<double>& e = h0->fit.residuals;
    const int threads = in.threads > 0 ? in.threads : replication_threads();
    std::vector<std::vector<double>> w(static_cast<std::size_t>(threads), std::vector<double>(static_cast<std::size_t>(rows))),
        y_star = w;
    std::vector<char> exceeded(static_cast<std::size_t>(std::max(in.replications, 0)), 0);
    const auto replicate = [&](std::size_t b, std::size_t slot) {
        std::mt19937_64 rng = replication_generator(in.seed, RandomStream::WildBootstrap, b);
        rademacher(rng, w[slot]);
        for (int row = 0; row < rows; ++row) y_star[slot][row] = e[row] * w[slot][row];
        for (const FixedDesignWald& design : designs) {
            const auto W = design.wald(y_star[slot]);
            if (W && *W >= out.statistic) {
                exceeded[b] = 1;
                break;
            }
        }
    };
    const ReplicationRun run = run_replications(exceeded.size(), threads, replicate, [&](std::size_t done) {
        return replication_done(out, static_cast<int>(done) - 1, progress);
    });
    out.completed = static_cast<int>(run.done);
    out.cancelled = run.stopped;
    if (!out.cancelled) out.exceedances = static_cast<int>(std::count(exceeded.begin(), exceeded.end(), 1));
    out.p_value = bootstrap_p_value(out);
    return out;
}

}  // namespace gorva
