/*
 * Tests a linear autoregression against a two-regime threshold model. It chooses the order of the
 * linear fit, takes the largest F over trimmed threshold candidates, and repeats the search on
 * series simulated from the linear fit to see how often they reach the observed statistic. Unless
 * the plain setting is on, bounds on F spare two-regime fits that cannot change the answer. The
 * linear fit has to come first, since F and the simulation build on it. Each replication has its
 * own random stream and result slot.
 */
#include "model/linearity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/aic.hpp"
#include "model/design.hpp"
#include "model/coefficient_inference.hpp"
#include "model/least_squares.hpp"
#include "model/screen.hpp"
#include "model/statistics_random.hpp"
#include "numeric/replications.hpp"
#include "model/threshold_source.hpp"

namespace gorva {

namespace {

bool has_constant(ConstantOption option) {
    // Under any other option the linear design has no constant column, and fit_linear_order leaves
    // coefficient 0 at zero.
    return option == ConstantOption::Unique || option == ConstantOption::Distinct;
}

// Every least-squares solution of the test goes through here: y on the columns 0..cols-1 of X
// over rows 0..rows-1. Returns the coefficients and fills the residuals, or nothing when X'X is
// singular.
std::optional<std::vector<double>> solve(const dmatrix& X, const dvector& y, int rows, int cols,
                                         std::vector<double>& residuals, double& ssr) {
    dvector beta(0, cols - 1);
    dmatrix inverse(0, cols - 1, 0, cols - 1);
    // A singular design leaves residuals and ssr as they were.
    if (least_squares(X, y, rows, cols, beta, inverse) == 0) return std::nullopt;
    std::vector<double> b(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) b[c] = beta[c];
    residuals.resize(static_cast<std::size_t>(rows));
    ssr = 0.0;
    for (int row = 0; row < rows; ++row) {
        double fitted = 0.0;
        for (int c = 0; c < cols; ++c) fitted += b[c] * X[row][c];
        residuals[row] = y[row] - fitted;
        ssr += residuals[row] * residuals[row];
    }
    return b;
}

// Columns solved for by the two-regime model at order p.
int threshold_columns(const FitInput& in, int p) {
    constexpr int K = 3;
    int cols = 0;
    // The design has (p + 1) * 3 column slots, 9 for p = 2; counting the used ones gives the
    // number that enters q and the degrees of freedom.
    for (int c = 0; c < (p + 1) * K; ++c) cols += design_column_used(c, K, in.constant_option) ? 1 : 0;
    return cols;
}

// The sample range of z's source, computed once per series: the outer bounds of every candidate.
struct SampleRange {
    double lo = 0.0, hi = 0.0;
};
SampleRange sample_range(std::span<const double> source, int n) {
    // Looks at the first n values and needs n >= 1, as an empty range has no minimum to
    // dereference.
    const auto [lo, hi] = std::minmax_element(source.begin(), source.begin() + n);
    return {*lo, *hi};
}

// The bounds of a two-regime candidate: the sample range and r.
RegimeBounds bounds_with(const SampleRange& range, double r) {
    RegimeBounds b{};
    b[0] = range.lo;
    b[1] = r;
    b[2] = range.hi;
    return b;
}

// The two-regime fit at order p with bounds b, any regime size allowed.
std::optional<ThresholdFit> threshold_fit(std::span<const double> series, std::span<const double> source,
                                          const FitInput& in, int p, const RegimeBounds& b);

// The bootstrap series: the first first_t values as observed, then the fitted AR(p) driven by
// the centred residuals drawn with replacement.
void simulate_linear(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
                     std::span<const double> shocks, std::mt19937_64& rng, std::vector<double>& out) {
    // The copy supplies the starting lags; values from first_t on are overwritten. Needs first_t
    // >= p, so that t - k stays inside the series.
    out.assign(series.begin(), series.begin() + in.n);
    for (int t = in.first_t; t < in.n; ++t) {
        // Zero when the model has no constant, so no case distinction is needed.
        double value = h0.coefficients[0];
        // Reads out, not series, so the recursion feeds on its own simulated values.
        for (int k = 1; k <= p; ++k) value += h0.coefficients[static_cast<std::size_t>(k)] * out[t - k];
        out[t] = value + shocks[uniform_index(rng, shocks.size())];
    }
}

}  // namespace

std::optional<LinearFit> fit_linear_order(std::span<const double> series, const FitInput& in, int p) {
    const int rows = in.n - in.first_t;
    const int c0 = has_constant(in.constant_option) ? 1 : 0;
    const int cols = c0 + p;
    if (rows <= 0) return std::nullopt;
    dmatrix X(0, rows - 1, 0, cols - 1);
    dvector y(0, rows - 1);
    for (int row = 0; row < rows; ++row) {
        const int t = in.first_t + row;
        if (c0) X[row][0] = 1.0;
        // Lag k sits in column c0 + k - 1: lag 1 is column 1 with a constant and column 0 without.
        // Lags reach back to first_t - p, so first_t must be at least p.
        for (int k = 1; k <= p; ++k) X[row][c0 + k - 1] = series[t - k];
        y[row] = series[t];
    }
    LinearFit fit;
    const auto b = solve(X, y, rows, cols, fit.residuals, fit.ssr);
    if (!b) return std::nullopt;
    fit.columns = cols;
    fit.coefficients.assign(static_cast<std::size_t>(p) + 1, 0.0);
    // Coefficient 0 is reserved for the constant and coefficient k for lag k. Without a constant
    // the columns shift up by one place and slot 0 keeps its 0.0.
    for (int c = 0; c < cols; ++c) fit.coefficients[static_cast<std::size_t>(c + 1 - c0)] = (*b)[c];
    return fit;
}

std::optional<LinearModel> fit_linear_model(std::span<const double> series, const FitInput& in) {
    // Every order is fitted on the same rows, from first_t on, which keeps their AICs comparable.
    const int rows = in.n - in.first_t;
    double best_aic = kAicStart;
    std::optional<LinearModel> best;
    for (int p = 1; p <= in.p_max; ++p) {
        auto fit = fit_linear_order(series, in, p);
        // A singular order ends the search: higher orders contain the same columns and would be
        // singular too.
        if (!fit) break;
        // The fit's AIC: every column of the order counted, the constant's slot included.
        const double aic = order_aic(fit->ssr, rows, p + 1);
        // Strictly smaller, so a tie keeps the lower order.
        if (aic < best_aic) {
            best_aic = aic;
            best = LinearModel{p, std::move(*fit)};
        } else if (in.criterion == Criterion::Relative) {
            // The relative criterion stops at the first order that does not improve; otherwise the
            // search goes on to p_max.
            break;
        }
    }
    return best;
}

namespace {

std::optional<ThresholdFit> threshold_fit(std::span<const double> series, std::span<const double> source,
                                          const FitInput& in, int p, const RegimeBounds& b) {
    constexpr int R = 2;
    FitInput any = in;
    any.min_obs = 0;  // every candidate is fitted, however few rows a regime holds
    const auto ssr = fixed_order_ssr(series, b, R, any, p, source);
    if (!ssr) return std::nullopt;
    return ThresholdFit{*ssr, threshold_columns(in, p)};
}

}  // namespace

std::optional<ThresholdFit> fit_threshold_order(std::span<const double> series, const FitInput& in, int p,
                                                double r, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    // The range is worked out anew on each call; the searches below compute it once and reach
    // threshold_fit through exact_f.
    return threshold_fit(series, source, in, p, bounds_with(sample_range(source, in.n), r));
}

std::vector<double> threshold_candidates(std::span<const double> series, const FitInput& in, double trim, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const int N = in.n - in.first_t;
    std::vector<double> z;
    // z[t] is the source `delay` steps back, so first_t must be at least the delay.
    for (int t = in.first_t; t < in.n; ++t) z.push_back(source[t - in.delay]);
    std::sort(z.begin(), z.end());
    // Cuts the share trim from both ends of the sorted z. With N = 100 and trim = 0.25, places 25
    // to 74 remain; a trim of 0 keeps 0 to 99.
    const int first = static_cast<int>(std::floor(trim * N));
    const int last = std::min(N - 1, static_cast<int>(std::ceil((1.0 - trim) * N)) - 1);
    std::vector<double> out;
    // Equal values are neighbours after sorting, so comparing with the last one kept removes
    // duplicates, and the result ascends.
    for (int j = std::max(first, 0); j <= last; ++j)
        if (out.empty() || z[j] != out.back()) out.push_back(z[j]);
    return out;
}

namespace {

// F(r) of a candidate: the two-regime SSR at its bounds, against the linear SSR.
double f_statistic(double ssr0, double ssr1, int q, int df) { return (ssr0 - ssr1) / (q * (ssr1 / df)); }

// The screen of a series' candidates: bounds on F(r), widened for the rounding of F's own
// formula (a few operations on SSRs no larger than ssr0).
class FScreen {
public:
    FScreen(std::span<const double> series, std::span<const double> source, const FitInput& in, int p,
            const LinearFit& h0)
        : in_(any_regime(in)), screen_(series, in_, AssessInput{}, 2, source), range_(sample_range(source, in.n)),
          p_(p), ssr0_(h0.ssr),
          q_(threshold_columns(in, p) - h0.columns), df_(in.n - in.first_t - threshold_columns(in, p)) {}

    // Lower and upper bound of F(r), or none when the screen cannot judge the candidate.
    std::optional<SsrBounds> f_bounds(double r) {
        const auto s = screen_.ssr_bounds(bounds_with(range_, r), 2, p_);
        // Without added columns or degrees of freedom the bounds mean nothing, and the caller has
        // to fit the candidate.
        if (!s || q_ <= 0 || df_ <= 0) return std::nullopt;
        // F falls as the two-regime SSR rises, so the upper SSR bound gives the lower F. With ssr0
        // = 120, an SSR in 96..100, q = 2 and df = 48, F lies in 4.8..6.
        const double lo = f_statistic(ssr0_, s->upper, q_, df_), hi = f_statistic(ssr0_, s->lower, q_, df_);
        // Scaled by the size of the terms in F, since subtracting two close sums leaves a rounding
        // error relative to ssr0, not to F.
        const double slack = kFSlack * (std::fabs(ssr0_) / (q_ * (s->lower / df_)) + std::fabs(lo) + std::fabs(hi));
        // A lower SSR bound of zero leaves F without a finite upper bound; such a candidate is
        // left to the exact fit.
        if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
        return SsrBounds{lo - slack, hi + slack};
    }

private:
    static constexpr double kFSlack = 1e-12;
    // Sets the same rule as threshold_fit, so the screen judges candidates by the fits they would
    // get.
    static FitInput any_regime(FitInput in) {
        in.min_obs = 0;
        return in;
    }
    // Must stay declared before screen_, which is constructed from it.
    FitInput in_;
    FitnessScreen screen_;
    SampleRange range_;
    int p_;
    double ssr0_;
    int q_, df_;
};

// F(r) fitted as sup_f fits it; none when the fit is singular or F is not a number.
struct ExactF {
    double F = 0.0;
    int added_columns = 0, degrees_of_freedom = 0;
};
std::optional<ExactF> exact_f(std::span<const double> series, std::span<const double> source, const FitInput& in,
                              int p, const LinearFit& h0, const SampleRange& range, double r) {
    const auto h1 = threshold_fit(series, source, in, p, bounds_with(range, r));
    if (!h1) return std::nullopt;
    const int rows = in.n - in.first_t;
    const int q = h1->columns - h0.columns;
    const int df = rows - h1->columns;
    const double F = f_statistic(h0.ssr, h1->ssr, q, df);
    // A value that is not a number compares false with everything, so it is removed before the
    // searches take a maximum.
    if (std::isnan(F)) return std::nullopt;
    return ExactF{F, q, df};
}

}  // namespace

SupF sup_f(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
           std::span<const double> candidates, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const SampleRange range = sample_range(source, in.n);
    SupF out;
    // Below any finite F, so the first such candidate is taken. It stays when nothing could be
    // fitted, which linearity_test recognises by fitted == 0.
    out.statistic = -std::numeric_limits<double>::infinity();
    for (const double r : candidates) {
        const auto e = exact_f(series, source, in, p, h0, range, r);
        if (!e) continue;
        ++out.fitted;
        // A tie keeps the earlier candidate, the smaller r when candidates ascend.
        if (e->F > out.statistic) {
            out.statistic = e->F;
            out.threshold = r;
            out.added_columns = e->added_columns;
            out.degrees_of_freedom = e->degrees_of_freedom;
        }
    }
    return out;
}

SupF sup_f_screened(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
                    std::span<const double> candidates, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const SampleRange range = sample_range(source, in.n);
    FScreen screen(series, source, in, p, h0);
    const std::size_t n = candidates.size();
    std::vector<std::optional<SsrBounds>> bounds(n);
    double level = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        bounds[i] = screen.f_bounds(candidates[i]);
        // The level becomes the largest lower bound, which at least one F is expected to reach.
        // With bounds 1..3, 4..6 and 5..9 it is 5, and the first candidate needs no fit.
        if (bounds[i]) level = std::max(level, bounds[i]->lower);
    }
    // Fit every candidate the bounds cannot judge or whose upper bound reaches the level, until
    // the best fitted F is at least the level; every other candidate is then below it.
    std::vector<char> tried(n, 0);
    std::vector<std::optional<ExactF>> exact(n);
    double best = -std::numeric_limits<double>::infinity();
    for (;;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (tried[i] || (bounds[i] && bounds[i]->upper < level)) continue;
            tried[i] = 1;
            exact[i] = exact_f(series, source, in, p, h0, range, candidates[i]);
            if (exact[i]) best = std::max(best, exact[i]->F);
        }
        // When the fits fall short of the level, for instance because the candidate behind it
        // proved singular, the level drops to the best F found and one more round fits what the
        // higher level had excluded. With nothing fitted it drops to minus infinity and every
        // candidate is tried. The second round is the last, as best never falls.
        if (best >= level) break;
        level = best;
    }
    SupF out;
    out.statistic = -std::numeric_limits<double>::infinity();
    // Goes through the candidates in their order, so ties resolve as in sup_f.
    for (std::size_t i = 0; i < n; ++i) {
        if (!tried[i]) {
            ++out.fitted;  // bounded: a regular fit with a finite F below the sup
            continue;
        }
        if (!exact[i]) continue;
        ++out.fitted;
        if (exact[i]->F > out.statistic) {
            out.statistic = exact[i]->F;
            out.threshold = candidates[i];
            out.added_columns = exact[i]->added_columns;
            out.degrees_of_freedom = exact[i]->degrees_of_freedom;
        }
    }
    return out;
}

bool sup_f_reaches(std::span<const double> series, const FitInput& in, int p, const LinearFit& h0,
                   std::span<const double> candidates, double level, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const SampleRange range = sample_range(source, in.n);
    FScreen screen(series, source, in, p, h0);
    std::vector<double> pending;
    for (const double r : candidates) {
        const auto b = screen.f_bounds(r);
        // Answers yes or no without finding the sup: a lower bound at the level settles it, an
        // upper bound below rules the candidate out, and what lies between waits for an exact fit.
        // At level 5, bounds 5.5..7 return true, 1..3 are dropped and 4..6 wait.
        if (b && b->lower >= level) return true;
        if (!b || b->upper >= level) pending.push_back(r);
    }
    // Fits come after all bounds have been looked at, as a single bound may spare them; the first
    // fit to reach the level ends the search.
    for (const double r : pending)
        if (const auto e = exact_f(series, source, in, p, h0, range, r); e && e->F >= level) return true;
    return false;
}

std::optional<LinearityStart> start_linearity_test(std::span<const double> series, const LinearityInput& in,
                                                  std::span<const double> source, LinearityTest& out) {
    out.trim = in.trim;
    out.replications = in.replications;
    auto h0 = fit_linear_model(series, in.fit);
    if (!h0) {
        out.failure = LinearityFailure::NoLinearFit;
        return std::nullopt;
    }
    // Read before h0 is moved into the start.
    out.order = h0->order;
    LinearityStart start{std::move(*h0), threshold_candidates(series, in.fit, in.trim, source)};
    out.candidates = static_cast<int>(start.candidates.size());
    return start;
}

LinearityTest linearity_test(std::span<const double> series, const LinearityInput& in,
                             const LinearityProgress& progress, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    LinearityTest out;
    const auto start = start_linearity_test(series, in, source, out);
    // start_linearity_test has already recorded the failure in out.
    if (!start) return out;
    const LinearModel* h0 = &start->h0;
    const int p = h0->order;
    const std::vector<double>& candidates = start->candidates;
    const SupF observed = in.plain ? sup_f(series, in.fit, p, h0->fit, candidates, source)
                                   : sup_f_screened(series, in.fit, p, h0->fit, candidates, source);
    if (observed.fitted == 0) {
        out.failure = LinearityFailure::NoCandidate;
        return out;
    }
    out.statistic = observed.statistic;
    out.threshold = observed.threshold;
    out.added_columns = observed.added_columns;
    out.degrees_of_freedom = observed.degrees_of_freedom;

    // Residuals of a fit without a constant need not average zero, and a mean left in them would
    // act as a drift in the simulated series.
    std::vector<double> shocks = h0->fit.residuals;
    double shock_mean = 0.0;
    for (const double e : shocks) shock_mean += e;
    shock_mean /= static_cast<double>(shocks.size());
    for (double& e : shocks) e -= shock_mean;

    // Replication b draws from its own stream, so the replications run on any number of threads
    // with the same result.
    const ThresholdKindRow& z_kind = threshold_kind_row(in.threshold);
    const int threads = in.threads > 0 ? in.threads : replication_threads();
    struct Scratch {
        std::vector<double> simulated, simulated_source;
    };
    // One set of buffers per thread slot, so replications running at the same time do not share
    // them and later ones reuse the memory.
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    // char rather than bool, because vector<bool> may pack its elements into shared bytes, where
    // concurrent writes would race. A negative number of replications counts as none.
    std::vector<char> exceeded(static_cast<std::size_t>(std::max(in.replications, 0)), 0);
    const auto replicate = [&](std::size_t b, std::size_t slot) {
        std::mt19937_64 rng = replication_generator(in.seed, RandomStream::Linearity, b);
        std::vector<double>& simulated = scratch[slot].simulated;
        simulate_linear(series, in.fit, p, h0->fit, shocks, rng, simulated);
        // z of the replication: its own lag or change, or the observed other column.
        std::span<const double> star_source = simulated;
        // Another column keeps its observed values. A source that is the series itself reads the
        // simulated values directly; one derived from the series is made again and held in the
        // slot's scratch, which the span points into.
        if (!z_kind.from_series) {
            star_source = source;
        } else if (!z_kind.is_series) {
            scratch[slot].simulated_source = make_threshold_source(in.threshold, simulated);
            star_source = scratch[slot].simulated_source;
        }
        // A replication whose linear fit or every two-regime fit is singular counts as not exceeding.
        if (const auto h0_star = fit_linear_order(simulated, in.fit, p)) {
            // The order p stays that of the observed series, while the candidates are taken anew
            // from the replication's z.
            const std::vector<double> star_candidates = threshold_candidates(simulated, in.fit, in.trim, star_source);
            bool exceeds = false;
            if (in.plain) {
                const SupF star = sup_f(simulated, in.fit, p, *h0_star, star_candidates, star_source);
                // A tie counts as exceeding, as it does in sup_f_reaches.
                exceeds = star.fitted > 0 && star.statistic >= out.statistic;
            } else {
                exceeds = sup_f_reaches(simulated, in.fit, p, *h0_star, star_candidates, out.statistic, star_source);
            }
            exceeded[b] = exceeds ? 1 : 0;
        }
    };
    const ReplicationRun run = run_replications(exceeded.size(), threads, replicate, [&](std::size_t done) {
        return replication_done(out, static_cast<int>(done) - 1, progress);
    });
    out.completed = static_cast<int>(run.done);
    out.cancelled = run.stopped;
    // A stopped run leaves exceedances at its initial value, since part of the flags may never
    // have been set.
    if (!out.cancelled) out.exceedances = static_cast<int>(std::count(exceeded.begin(), exceeded.end(), 1));
    out.p_value = bootstrap_p_value(out);
    return out;
}

}  // namespace gorva
