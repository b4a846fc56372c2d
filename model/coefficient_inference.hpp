#pragma once

// Standard errors of the coefficient table of a fitted model.
//
// Conditional on the thresholds: with the k design columns solved for at the chosen order,
// s^2 = SSR / (N_eff - k) and Cov(a) = s^2 (X'X)^-1, the inverse the least squares already
// computed. Every table entry is a linear function l'a of the coefficient vector
// (c_i = a_0 - sum_{m<=i} a_{1+m} r_m, slopes are sums of a's), so its variance is l' Cov(a) l;
// its t value is entry / se and its p-value the two-sided tail of Student's t with N_eff - k
// degrees of freedom. An entry the constant option fixes (l = 0 on the used columns) has none.
//
// Jointly with the thresholds, where the model is continuous in them (every constant option but
// Distinct Constant, whose regime constants jump): the fit is a smooth least-squares problem in
// (a, r_1 .. r_{R-1}). J holds the used columns and, for each threshold, the derivative of the
// fitted value in r_m, -sum a_c 1{z > r_m} x[t - k] over the hinge columns c = (z - r_m)^+ x[t - k]
// of r_m; Cov = s_J^2 (J'J)^-1 with s_J^2 = SSR / (N_eff - k - (R - 1)). The table's joint
// standard errors also take the entries' derivatives in the thresholds (b_{i,k} holds -a r_m).

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model/bounds.hpp"
#include "model/fit.hpp"

namespace gorva {

// Laid out like the coefficient table: one row per regime, columns c, b_1..b_p, s, g_1..g_p;
// empty where the entry is not estimated.
using StatisticsTable = std::vector<std::vector<std::optional<double>>>;

// What ends a profile interval on one side: the next candidate's likelihood ratio is above the
// critical value, the next candidate has no fit (a regime below min_obs, or a singular design),
// or there is no further candidate before the neighbouring bound.
enum class IntervalEnd { Likelihood, NoFit, Neighbour };

// A profile likelihood interval of one threshold.
struct ThresholdInterval {
    double lower = 0.0;
    double upper = 0.0;
    IntervalEnd lower_end = IntervalEnd::Likelihood;
    IntervalEnd upper_end = IntervalEnd::Likelihood;
};

// The bootstrap cut-off of the likelihood ratio of one threshold at one value of it.
struct GridCutoff {
    double value = 0.0;
    std::optional<double> cutoff;  // none when the model at that value or no replication fits
    int used = 0;                  // replications whose likelihood ratio was computed
};

// The bootstrap interval of one threshold (model/threshold_bootstrap.hpp): the values of the
// threshold whose profile likelihood ratio is within the bootstrap cut-off at that value.
struct BootstrapThresholdInterval {
    std::optional<ThresholdInterval> interval;  // none when the model or no replication fits
    std::optional<double> cutoff;               // the bootstrap quantile of the ratio at the fitted threshold
    int used = 0;                               // replications whose likelihood ratio was computed there
    std::vector<GridCutoff> grid;               // the cut-offs at other values, ascending
};

// The bootstrap intervals of r_1 .. r_{R-1} at one level.
struct ThresholdBootstrap {
    double level = 0.95;
    int replications = 0;  // asked for
    int completed = 0;     // drawn (fewer when stopped)
    bool cancelled = false;
    std::vector<BootstrapThresholdInterval> thresholds;
    // Paths that left the observed range widened five times its width each side (or were not
    // finite) and were drawn again; `exhausted`: some replication ran out of its 10 draws.
    long long redrawn = 0;
    bool exhausted = false;
};

// Standard errors robust to heteroskedasticity: HC3, Cov(a) = (X'X)^-1 [sum_t x_t x_t' e_t^2 /
// (1 - h_t)^2] (X'X)^-1 with h_t = x_t' (X'X)^-1 x_t the leverage of row t, conditional on the
// thresholds; t values and p-values as the classical ones (Student's t, N_eff - k).
struct RobustStandardErrors {
    StatisticsTable standard_errors;
    StatisticsTable t_values;
    StatisticsTable p_values;
};

struct CoefficientInference {
    double ssr = 0.0;             // sum of squared residuals of the least-squares fit
    int degrees_of_freedom = 0;   // N_eff - k
    StatisticsTable standard_errors;
    StatisticsTable t_values;
    StatisticsTable p_values;
    // Conditional on the thresholds, one row per regime, columns c, b_1..b_p: the covariance of
    // the entry with its slope in z (c with s, b_k with g_k), so that
    // Var(b + g z) = se(b)^2 + z^2 se(g)^2 + 2 z Cov(b, g). Empty unless both are estimated.
    StatisticsTable level_slope_covariance;
    // Conditional on the thresholds, every entry against every entry, s^2 l_u' (X'X)^-1 l_v, rows
    // and columns in the table's order read row by row (regime 1's c, b_1..b_p, s, g_1..g_p, then
    // regime 2's, ...); empty where either entry is not estimated.
    StatisticsTable covariance;
    // N_eff - k - (R - 1); 0 when there is no joint covariance (Distinct Constant, or J'J singular).
    int joint_degrees_of_freedom = 0;
    std::vector<std::optional<double>> threshold_standard_errors;  // r_1 .. r_{R-1}
    StatisticsTable standard_errors_joint;
    // The profile intervals of r_1 .. r_{R-1} (threshold_profile_intervals), when a front end asked
    // for them (threshold_intervals_published); empty otherwise.
    std::vector<std::optional<ThresholdInterval>> threshold_intervals;
    // The HC3 standard errors, when a front end asked for them (hc3_standard_errors).
    std::optional<RobustStandardErrors> robust;
    // The thresholds' bootstrap intervals, when a front end asked for them
    // (threshold_bootstrap_published).
    std::optional<ThresholdBootstrap> threshold_bootstrap;
};

// For a fitted model (fit.fitted()), with the bounds and the input it was fitted with.
// `threshold_source` as the fit took it (empty: the series itself).
CoefficientInference coefficient_inference(std::span<const double> series, const ModelBounds& bounds,
                                           const FitResult& fit, const FitInput& in,
                                           std::span<const double> threshold_source = {});

// The HC3 standard errors of the fitted model's table (laid out as the classical ones).
RobustStandardErrors hc3_standard_errors(std::span<const double> series, const ModelBounds& bounds,
                                         const FitResult& fit, const FitInput& in,
                                         std::span<const double> threshold_source = {});

// The 95 % quantile of chi-square with one degree of freedom.
inline constexpr double kChiSquare1Quantile95 = 3.841458820694124;

// The least-squares fit of the design at order p (the used columns of the constant option) with
// bounds r_0..r_R over the fit's rows: its residual sum of squares and the coefficients of the
// used columns, or none when a regime holds fewer than min_obs rows or X'X is singular.
struct FixedOrderFit {
    double ssr = 0.0;
    std::vector<double> coefficients;
};
std::optional<FixedOrderFit> fixed_order_fit(std::span<const double> series, const RegimeBounds& r, int R,
                                             const FitInput& in, int p, std::span<const double> threshold_source = {});

// Residual sum of squares of the fit's design at order p (the used columns of the constant
// option) with bounds r_0..r_R over the fit's rows, or none when a regime holds fewer than
// min_obs rows or X'X is singular.
std::optional<double> fixed_order_ssr(std::span<const double> series, const RegimeBounds& r, int R,
                                      const FitInput& in, int p, std::span<const double> threshold_source = {});

// The profile interval of each threshold r_m (m = 1..R-1) of a model of order p: holding the
// other thresholds and the order, the candidate values r are the distinct values of z's source[0..n-1]
// strictly between r_{m-1} and r_{m+1} whose model fits (every regime at least min_obs rows,
// X'X regular); the interval is the smallest one holding r_m and every candidate with
// N_eff ln(SSR(r) / SSR(r_m)) <= `critical` (the likelihood ratio; 3.8415 for 95 %). Each end
// says what stopped it: the candidate just beyond it (IntervalEnd).
// None for a threshold whose own model does not fit at order p.
std::vector<std::optional<ThresholdInterval>> threshold_profile_intervals(
    std::span<const double> series, const RegimeBounds& r, int R, const FitInput& in, int p,
    double critical = kChiSquare1Quantile95, std::span<const double> threshold_source = {});

// The same with a critical value of its own for each candidate: critical(m, r) for r as r_m.
std::vector<std::optional<ThresholdInterval>> threshold_profile_intervals(
    std::span<const double> series, const RegimeBounds& r, int R, const FitInput& in, int p,
    const std::function<double(int, double)>& critical, std::span<const double> threshold_source = {});

}  // namespace gorva
