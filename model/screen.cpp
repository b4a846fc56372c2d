#include "model/screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "model/aic.hpp"
#include "model/design.hpp"
#include "model/threshold_source.hpp"

namespace gorva {

namespace {

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kSafety = 64.0;
constexpr double kPivotFloor = 1e-10;
constexpr double kNonzeroCut = 1e-6;
// Coefficients this near the nonzero cut (a factor 100 either way) are judged by the exact fit.
constexpr double kCutBandLow = 1e-8;
constexpr double kCutBandHigh = 1e-4;
constexpr double kTranscendentalSlack = 1e-12;

}  // namespace

bool FitnessScreen::applies(const FitInput& fit, const AssessInput& assess) {
    return assess.fitness_kind == FitnessKind::Aic && fit.n - fit.first_t > 0 && fit.p_max >= 1 &&
           assess.n - assess.t0 > 0;
}

int FitnessScreen::pair_index(int i, int j) const {
    if (i > j) std::swap(i, j);
    return i * n_vars_ - i * (i - 1) / 2 + (j - i);
}

double FitnessScreen::run_sum(int pair, int a, int lo, int hi) const {
    const std::size_t q = static_cast<std::size_t>(pair) * 3 + static_cast<std::size_t>(a);
    return prefix_[static_cast<std::size_t>(hi) * width_ + q] - prefix_[static_cast<std::size_t>(lo) * width_ + q];
}

FitnessScreen::FitnessScreen(std::span<const double> series, const FitInput& fit, const AssessInput& assess,
                             int max_regimes, std::span<const double> threshold_source)
    : fit_(fit), assess_(assess) {
    rows_ = std::max(fit.n - fit.first_t, 0);
    const int P = std::max(fit.p_max, 0);
    n_vars_ = P + 2;
    width_ = 3 * n_vars_ * (n_vars_ + 1) / 2;
    reset(series, threshold_source);
    const int u_max = (P + 1) * (std::max(max_regimes, 1) + 1);
    columns_.reserve(static_cast<std::size_t>(u_max));
    stride_ = u_max;
    chol_.resize(static_cast<std::size_t>(u_max) * u_max);
    xty_.resize(static_cast<std::size_t>(u_max));
    w_.resize(static_cast<std::size_t>(u_max));
    beta_.resize(static_cast<std::size_t>(u_max));
    ssr_.resize(static_cast<std::size_t>(P) + 1);
    explained_.resize(static_cast<std::size_t>(P) + 1);
    bound_.resize(static_cast<std::size_t>(P) + 1);
}

void FitnessScreen::reset(std::span<const double> series, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const FitInput& fit = fit_;
    const int P = n_vars_ - 2;
    order_.resize(static_cast<std::size_t>(rows_));
    std::iota(order_.begin(), order_.end(), fit.first_t);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](int a, int b) { return source[a - fit.delay] < source[b - fit.delay]; });
    z_sorted_.resize(order_.size());
    // Every entry of rows 1..rows is written below: only the first row needs its zeros, and a
    // buffer kept from an earlier sample is not filled again.
    prefix_.resize(static_cast<std::size_t>(rows_ + 1) * width_);
    std::fill_n(prefix_.begin(), width_, 0.0);
    sq0_.assign(static_cast<std::size_t>(n_vars_), 0.0);
    sq1_ = sq0_;
    sq2_ = sq0_;
    std::vector<double> w(static_cast<std::size_t>(n_vars_));
    for (int i = 0; i < rows_; ++i) {
        const int t = order_[i];
        const double z = source[t - fit.delay];
        z_sorted_[i] = z;
        w[0] = 1.0;
        for (int k = 1; k <= P; ++k) w[k] = series[t - k];
        w[P + 1] = series[t];
        const double* before = prefix_.data() + static_cast<std::size_t>(i) * width_;
        double* after = prefix_.data() + static_cast<std::size_t>(i + 1) * width_;
        for (int a = 0; a < n_vars_; ++a) {
            for (int b = a; b < n_vars_; ++b) {
                const int q = 3 * pair_index(a, b);
                const double ww = w[a] * w[b];
                after[q] = before[q] + ww;
                after[q + 1] = before[q + 1] + z * ww;
                after[q + 2] = before[q + 2] + z * z * ww;
            }
            const double ww = w[a] * w[a];
            sq0_[a] += ww;
            sq1_[a] += std::fabs(z) * ww;
            sq2_[a] += z * z * ww;
        }
    }
    yy_ = run_sum(pair_index(P + 1, P + 1), 0, 0, rows_);
    sweep_ok_ = false;
}

FitnessScreen::Column FitnessScreen::dummy(int s) const {
    return {0, start_[s], start_[s + 1], 1.0, 0.0, magnitude(0, 1.0, 0.0)};
}

FitnessScreen::Column FitnessScreen::hinge(int k, int m) const {
    return {k, start_[m], rows_, -r_[m], 1.0, magnitude(k, r_[m], 1.0)};
}

bool FitnessScreen::begin_sweep(const RegimeBounds& bounds, int R, int p, int m) {
    if (m <= 0 || m >= R) m = R - 1;
    R_ = R;
    sweep_p_ = p;
    sweep_m_ = m;
    sweep_ok_ = false;
    start_[0] = 0;
    start_[R] = rows_;
    for (int s = 1; s < R; ++s)
        if (s != m)
            start_[s] = static_cast<int>(std::upper_bound(z_sorted_.begin(), z_sorted_.end(), bounds[s]) - z_sorted_.begin());
    for (int s = 0; s < R; ++s)
        if (s != m - 1 && s != m && start_[s + 1] - start_[s] < fit_.min_obs) return false;
    for (int s = 0; s < R; ++s) r_[s] = bounds[s];
    const int K = R + 1;
    columns_.clear();
    for (int c = 0; c < K; ++c) {
        if (!design_column_used(c, K, fit_.constant_option)) continue;
        if (fit_.constant_option != ConstantOption::Distinct)
            columns_.push_back({0, 0, rows_, 1.0, 0.0, magnitude(0, 1.0, 0.0)});
        else if (c - 1 != m - 1 && c - 1 != m)
            columns_.push_back(dummy(c - 1));
    }
    for (int k = 1; k <= p; ++k) {
        columns_.push_back({k, 0, rows_, 1.0, 0.0, magnitude(k, 1.0, 0.0)});
        for (int j = 0; j < R; ++j)
            if (j != m) columns_.push_back(hinge(k, j));
    }
    n_leading_ = static_cast<int>(columns_.size());
    factored_ = 0;
    sweep_ok_ = extend_rows();
    return true;
}

std::optional<SsrBounds> FitnessScreen::sweep_ssr(double value) {
    if (!sweep_ok_) return std::nullopt;
    const int m = sweep_m_;
    start_[m] = static_cast<int>(std::upper_bound(z_sorted_.begin(), z_sorted_.end(), value) - z_sorted_.begin());
    if (start_[m] - start_[m - 1] < fit_.min_obs || start_[m + 1] - start_[m] < fit_.min_obs) return std::nullopt;
    r_[m] = value;
    columns_.resize(static_cast<std::size_t>(n_leading_));
    factored_ = n_leading_;
    if (fit_.constant_option == ConstantOption::Distinct) {
        columns_.push_back(dummy(m - 1));
        columns_.push_back(dummy(m));
    }
    for (int k = 1; k <= sweep_p_; ++k) columns_.push_back(hinge(k, m));
    if (!extend_rows()) return std::nullopt;
    const int np = static_cast<int>(columns_.size());
    double explained = 0.0;
    for (int j = 0; j < np; ++j) explained += w_[j] * w_[j];
    const double ssr = yy_ - explained;
    solve_order(np);
    double scale = std::sqrt(yy_);
    for (int i = 0; i < np; ++i) scale += std::fabs(beta_[i]) * std::sqrt(columns_[i].magnitude);
    const double g = kSafety * (rows_ + static_cast<double>(np) * np + 16.0) * kUnitRoundoff;
    const double bound = g * scale * scale;
    if (!(ssr - bound > 0.0)) return std::nullopt;
    return SsrBounds{ssr - bound, ssr + bound};
}

bool FitnessScreen::begin(const RegimeBounds& r, int R) {
    const int rows = rows_;
    R_ = R;
    sweep_ok_ = false;
    // Regimes as runs of sorted rows: regime s holds rows start[s]..start[s + 1] - 1.
    start_[0] = 0;
    for (int s = 1; s < R; ++s)
        start_[s] = static_cast<int>(std::upper_bound(z_sorted_.begin(), z_sorted_.end(), r[s]) - z_sorted_.begin());
    start_[R] = rows;
    for (int s = 0; s < R; ++s)
        if (start_[s + 1] - start_[s] < fit_.min_obs) return false;
    for (int s = 0; s <= R; ++s) r_[s] = r[s];

    // The constant's columns, in the fit's order.
    const int K = R + 1;
    columns_.clear();
    for (int c = 0; c < K; ++c) {
        if (!design_column_used(c, K, fit_.constant_option)) continue;
        if (fit_.constant_option == ConstantOption::Distinct)
            columns_.push_back({0, start_[c - 1], start_[c], 1.0, 0.0, magnitude(0, 1.0, 0.0)});
        else
            columns_.push_back({0, 0, rows, 1.0, 0.0, magnitude(0, 1.0, 0.0)});
    }
    n0_ = static_cast<int>(columns_.size());
    factored_ = 0;
    orders_ = 0;
    explained_[0] = 0.0;
    broken_ = !extend_rows();
    return true;
}

double FitnessScreen::magnitude(int v, double alpha, double beta) const {
    const double a = std::fabs(alpha), b = std::fabs(beta);
    return a * a * sq0_[v] + 2.0 * a * b * sq1_[v] + b * b * sq2_[v];
}

bool FitnessScreen::extend_rows() {
    // X'X (lower triangle) and X'y of the new columns from run sums, then their rows of the
    // Cholesky factor A = L L' in place and of w = L^-1 X'y. Row by row gives the same doubles as
    // column by column: each entry is the same sum over k ascending of entries before it.
    const int y = n_vars_ - 1;
    const int nu = static_cast<int>(columns_.size());
    const auto A = [&](int i, int j) -> double& { return chol_[static_cast<std::size_t>(i) * stride_ + j]; };
    for (int i = factored_; i < nu; ++i) {
        const Column& a = columns_[i];
        for (int j = 0; j <= i; ++j) {
            const Column& b = columns_[j];
            const int lo = std::max(a.lo, b.lo), hi = std::min(a.hi, b.hi);
            double v = 0.0;
            if (lo < hi) {
                const int q = pair_index(a.v, b.v);
                v = a.alpha * b.alpha * run_sum(q, 0, lo, hi) +
                    (a.alpha * b.beta + a.beta * b.alpha) * run_sum(q, 1, lo, hi) +
                    a.beta * b.beta * run_sum(q, 2, lo, hi);
            }
            A(i, j) = v;
        }
        const int q = pair_index(a.v, y);
        xty_[i] = a.alpha * run_sum(q, 0, a.lo, a.hi) + a.beta * run_sum(q, 1, a.lo, a.hi);
    }
    for (int i = factored_; i < nu; ++i) {
        for (int j = 0; j < i; ++j) {
            double s = A(i, j);
            for (int k = 0; k < j; ++k) s -= A(i, k) * A(j, k);
            A(i, j) = s / A(j, j);
        }
        double d = A(i, i);
        for (int k = 0; k < i; ++k) d -= A(i, k) * A(i, k);
        if (!(d > kPivotFloor * A(i, i))) return false;
        const double l = std::sqrt(d);
        A(i, i) = l;
        double s = xty_[i];
        for (int k = 0; k < i; ++k) s -= A(i, k) * w_[k];
        w_[i] = s / l;
        factored_ = i + 1;
    }
    return true;
}

bool FitnessScreen::extend(int p) {
    const int K = R_ + 1;
    const int rows = rows_;
    while (orders_ < p) {
        if (broken_) return false;
        // The columns of the next order: the lag, then max(z - r_m, 0), which equals z - r_m
        // from the first row of regime m on (all rows for m = 0).
        const int k = orders_ + 1;
        columns_.push_back({k, 0, rows, 1.0, 0.0, magnitude(k, 1.0, 0.0)});
        for (int m = 0; m < R_; ++m)
            columns_.push_back({k, start_[m], rows, -r_[m], 1.0, magnitude(k, r_[m], 1.0)});
        if (!extend_rows()) {
            broken_ = true;
            return false;
        }
        // The constant's columns count with the first order, as one running sum over the columns.
        double explained = explained_[orders_];
        for (int j = orders_ == 0 ? 0 : n0_ + orders_ * K; j < n0_ + k * K; ++j) explained += w_[j] * w_[j];
        orders_ = k;
        explained_[k] = explained;
        ssr_[k] = yy_ - explained;
        // The coefficients and the error bound of this order.
        const int np = n0_ + k * K;
        solve_order(np);
        double scale = std::sqrt(yy_);
        for (int i = 0; i < np; ++i) scale += std::fabs(beta_[i]) * std::sqrt(columns_[i].magnitude);
        const double g = kSafety * (rows + static_cast<double>(np) * np + 16.0) * kUnitRoundoff;
        bound_[k] = g * scale * scale;
    }
    return true;
}

void FitnessScreen::solve_order(int np) {
    const auto L = [&](int i, int j) { return chol_[static_cast<std::size_t>(i) * stride_ + j]; };
    for (int i = np - 1; i >= 0; --i) {
        double s = w_[i];
        for (int k = i + 1; k < np; ++k) s -= L(k, i) * beta_[k];
        beta_[i] = s / L(i, i);
    }
}

std::optional<SsrBounds> FitnessScreen::ssr_bounds(const RegimeBounds& r, int R, int p) {
    if (p < 1 || p > fit_.p_max || !begin(r, R) || !extend(p)) return std::nullopt;
    const double lo = ssr_[p] - bound_[p];
    if (!(lo > 0.0)) return std::nullopt;
    return SsrBounds{lo, ssr_[p] + bound_[p]};
}

ScreenResult FitnessScreen::screen(const RegimeBounds& r, int R) {
    const int P = fit_.p_max;
    const int K = R + 1;
    const int rows = rows_;
    if (!begin(r, R)) return {ScreenVerdict::Rejected, 0.0, 0.0};
    const auto order_columns = [&](int p) { return n0_ + p * K; };

    // The fit's order choice replayed on intervals; an order is factorised only when the choice
    // reaches it (the Relative criterion stops at the first order that does not improve).
    const double slack = kTranscendentalSlack;
    double best_lo = kAicStart, best_hi = kAicStart;
    int best = 0;
    for (int p = 1; p <= P; ++p) {
        if (!extend(p)) return {};
        const double lo_ssr = ssr_[p] - bound_[p], hi_ssr = ssr_[p] + bound_[p];
        if (!(lo_ssr > 0.0)) return {};
        const int cols = (p + 1) * K;
        const double a_lo = order_aic(lo_ssr, rows, cols), a_hi = order_aic(hi_ssr, rows, cols);
        const double aic_lo = a_lo - slack * (1.0 + std::fabs(a_lo)), aic_hi = a_hi + slack * (1.0 + std::fabs(a_hi));
        if (aic_hi < best_lo) {
            best = p;
            best_lo = aic_lo;
            best_hi = aic_hi;
        } else if (aic_lo >= best_hi) {
            if (fit_.criterion == Criterion::Relative) break;
        } else {
            return {};
        }
    }
    if (best == 0) return {};

    solve_order(order_columns(best));
    int nonzero = 0;
    for (int i = 0; i < order_columns(best); ++i) {
        const double b = std::fabs(beta_[i]);
        if (b >= kCutBandLow && b <= kCutBandHigh) return {};
        if (b > kNonzeroCut) ++nonzero;
    }
    const int n_eff = assess_.n - assess_.t0;
    const auto fitness = [&](double ssr) {
        const double v = ssr / n_eff;
        const double aic = n_eff * std::log(v) + 2 * nonzero;
        return std::exp(-(aic / n_eff) / assess_.adjusting_constant);
    };
    ScreenResult out;
    out.verdict = ScreenVerdict::Bounded;
    out.lower = fitness(ssr_[best] + bound_[best]) * (1.0 - slack);
    out.upper = fitness(ssr_[best] - bound_[best]) * (1.0 + slack);
    if (!(out.lower <= out.upper)) return {};
    return out;
}

}  // namespace gorva
