#pragma once

// A test of the linear autoregression against the two-regime model.
//
// H0: the linear AR(p), x[t] = c + sum_k b_k x[t - k] + e[t] (c as the constant option gives it:
// none under No Constant and Remove Mean), p chosen by AIC over 1..p_max on the rows of the fit,
// with the fit's AIC and stopping criterion. H1: the fit's two-regime model at the same order
// with one threshold r, under the run's constant option (continuous in z except for the regime
// constants of Distinct Constant). For every candidate r among the sample values of the
// threshold variable between its `trim` and 1 - `trim` quantiles,
// F(r) = (SSR_0 - SSR_1(r)) / (q SSR_1(r) / (N_eff - k_1)), q = k_1 - k_0 the number of added
// columns; the statistic is sup F(r). Its null distribution is not F (r is not identified under
// H0), so the p-value comes from a residual bootstrap under H0: B series from the fitted AR(p)
// (the first first_t values as observed, then the centred residuals drawn with replacement),
// sup F recomputed on each with the same order, p = (1 + #{sup F* >= sup F}) / (B + 1).
// The draws come from a std::mt19937_64 of its own, seeded from `seed`.
//
// By default the two-regime fits are screened (model/screen.hpp): the sufficient statistics of
// the threshold variable bound SSR_1(r), so F(r), for every candidate without a fit. On the data,
// only the candidates whose upper bound of F reaches the highest lower bound are fitted (then,
// should the best fitted F fall below that level, those reaching it, and so on); the sup F and
// its threshold are the fitted ones, so the same doubles as fitting every candidate. In a
// replication only whether sup F* >= sup F counts: a lower bound of some F* at or above it
// answers yes, else the candidates whose upper bound reaches it are fitted until one does. The
// plain computation (`plain`) fits every candidate; both give the same statistic, threshold and
// p-value to the last bit.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/fit.hpp"

namespace gorva {

inline constexpr int kDefaultLinearityReplications = 499;
inline constexpr double kLinearityTrim = 0.15;

struct LinearityInput {
    FitInput fit;  // n, p_max, delay, first_t, constant option and criterion of the run
    int replications = kDefaultLinearityReplications;  // B
    double trim = kLinearityTrim;
    std::uint64_t seed = 0;
    int threads = 0;     // for the replications; 0: the machine's cores, at most two (any count: the same result)
    bool plain = false;  // fit every candidate threshold (the reference of the screened path)
    // What z is: the bootstrap series' own lag or change, or the observed other column, which
    // every replication keeps.
    ThresholdKind threshold = ThresholdKind::Lag;
};

enum class LinearityFailure {
    None,
    NoLinearFit,   // the linear autoregression is singular at every order
    NoCandidate,   // no candidate threshold gave a two-regime fit
};

struct LinearityTest {
    LinearityFailure failure = LinearityFailure::None;
    double statistic = 0.0;   // sup F
    double threshold = 0.0;   // the r of the sup
    int order = 0;            // p of H0 and H1
    int added_columns = 0;    // q
    int degrees_of_freedom = 0;  // N_eff - k_1
    int candidates = 0;       // thresholds tried on the data
    double trim = 0.0;
    int replications = 0;     // B asked for
    int completed = 0;        // replications done (fewer when cancelled)
    int exceedances = 0;      // #{sup F* >= sup F}
    double p_value = 0.0;     // not-a-number when cancelled
    bool cancelled = false;
    // The statistic is the HC3 Wald statistic (sup W) and the bootstrap a fixed-regressor wild
    // bootstrap (model/robust_tests.hpp), not sup F with the residual bootstrap.
    bool robust = false;
};

// Called after each replication with (done, total); returning false cancels the test.
using LinearityProgress = std::function<bool(int, int)>;

// After replication b (from 0): counts it done and asks `progress`; false when that cancels the
// test (cancelled is then set).
inline bool replication_done(LinearityTest& t, int b, const LinearityProgress& progress) {
    t.completed = b + 1;
    if (progress && !progress(t.completed, t.replications)) t.cancelled = true;
    return !t.cancelled;
}
// (1 + exceedances) / (B + 1), not a number when cancelled.
inline double bootstrap_p_value(const LinearityTest& t) {
    return t.cancelled ? std::numeric_limits<double>::quiet_NaN() : (1.0 + t.exceedances) / (t.replications + 1.0);
}

// The test on x[0..n-1], z read from `threshold_source` (empty: the series itself; it must
// match in.threshold for the data).
LinearityTest linearity_test(std::span<const double> series, const LinearityInput& in,
                             const LinearityProgress& progress = {}, std::span<const double> threshold_source = {});

// In the pieces below, `threshold_source` empty is the series itself.

// The pieces, for checks.

// Least squares of the linear AR at order p over the fit's rows: SSR, coefficients (constant
// first, 0 when the option has none, then b_1..b_p), residuals and the number of columns solved.
struct LinearFit {
    double ssr = 0.0;
    std::vector<double> coefficients;
    std::vector<double> residuals;
    int columns = 0;
};
std::optional<LinearFit> fit_linear_order(std::span<const double> series, const FitInput& in, int p);

// The order by AIC as the fit chooses it, with its fit.
struct LinearModel {
    int order = 0;
    LinearFit fit;
};
std::optional<LinearModel> fit_linear_model(std::span<const double> series, const FitInput& in);

// SSR and number of columns solved of the two-regime model at order p with threshold r (bounds:
// the sample minimum, r, the sample maximum of x[0..n-1]); nothing when singular.
struct ThresholdFit {
    double ssr = 0.0;
    int columns = 0;
};
std::optional<ThresholdFit> fit_threshold_order(std::span<const double> series, const FitInput& in, int p,
                                                double r, std::span<const double> threshold_source = {});

// Distinct sample values of the threshold variable over the fit's rows between the trim and
// 1 - trim quantiles (sorted positions floor(trim N) to ceil((1 - trim) N) - 1), ascending.
std::vector<double> threshold_candidates(std::span<const double> series, const FitInput& in, double trim, std::span<const double> threshold_source = {});

// What the classical and the robust test start from: the linear fit of the null and the candidate
// thresholds. `out` takes the trim, the replications, the order and the candidate count; none (with
// out.failure) when no linear fit exists.
struct LinearityStart {
    LinearModel h0;
    std::vector<double> candidates;
};
std::optional<LinearityStart> start_linearity_test(std::span<const double> series, const LinearityInput& in,
                                                  std::span<const double> source, LinearityTest& out);

struct SupF {
    double statistic = 0.0;
    double threshold = 0.0;
    int added_columns = 0;
    int degrees_of_freedom = 0;
    int fitted = 0;  // candidates with a two-regime fit
};
// sup F over `candidates` against the linear fit `h0` of order p.
SupF sup_f(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
           std::span<const double> candidates, std::span<const double> threshold_source = {});
// The same, fitting only the candidates the screen's bounds cannot rule out (the same doubles).
SupF sup_f_screened(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
                    std::span<const double> candidates, std::span<const double> threshold_source = {});
// Whether sup_f(...) fits some candidate and its statistic is >= level, screened.
bool sup_f_reaches(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
                   std::span<const double> candidates, double level, std::span<const double> threshold_source = {});

}  // namespace gorva
