#pragma once

// Sequential tests of m against m + 1 regimes, m = 1 .. M - 1 (M = max_regimes as the exhaustive
// search can search it).
//
// 1. H0: the m-regime model at the exact optimum of m regimes (run/model_selection.hpp), at the
//    order p the fit chose there. H1: m + 1 regimes at the same order, thresholds anywhere the
//    search allows. With SSR_m the fit of H0 at order p and SSR_{m+1} the lowest SSR at order p
//    over every candidate with m thresholds (found with the screen's SSR bounds, fitting only
//    the candidates that can be lowest: the same value as fitting all),
//    F = ((SSR_m - SSR_{m+1}) / q) / (SSR_{m+1} / (N - k_{m+1})), q = k_{m+1} - k_m: the sup F
//    over the thresholds of H1.
// 2. p-value by a residual bootstrap under H0: B series from the fitted m-regime model (the first
//    first_t values as observed, then the model driven by its centred residuals drawn with
//    replacement, z from the simulated series unless it is another column), on each the lowest SSR
//    of m and of m + 1 regimes at order p over their candidates, F* as above;
//    p = (1 + #{F* >= F}) / (B + 1). The draws come from a generator of the statistics, its own
//    stream. A fitted m-regime model can be explosive (its coefficients vary with z, so a large
//    shock can send the recursion off); a path that leaves the observed range widened by five
//    times its width on either side is not a draw of a stationary null and would give a huge F*,
//    so it is drawn again and counted as diverged. After 10 B draws without B valid paths the
//    test has no p-value.
// 3. The regime count chosen at level a: the first m whose test does not reject (p > a), else M.
//
// The robust form (`robust`), for errors whose variance changes: H1 keeps H0's thresholds and adds
// one, anywhere the search allows (the candidates with m thresholds that hold H0's m - 1). The
// columns H1 adds to H0's design are the new threshold's hinge times each lag and, under
// Distinct Constant, the dummy of the regime above it; W(r) is their Wald statistic with the HC3
// covariance (model/robust_tests.hpp), the statistic sup W(r). Its p-value comes from a
// fixed-regressor wild bootstrap: y* = e w with e the residuals of H0 and Rademacher weights w,
// every design kept as observed; p = (1 + #{sup W* >= sup W}) / (B + 1).

#include <cstdint>
#include <functional>
#include <vector>

#include "model/published.hpp"
#include "model/regime_test_result.hpp"

namespace gorva {

inline constexpr int kDefaultRegimeTestReplications = 199;

// Called after each replication with (m, done, total); false cancels.
using RegimeTestProgress = std::function<bool(int, int, int)>;

// `stop_at_first_acceptance`: leave out the tests after the first that does not reject (the choice
// needs no more). Replication b of the test of m regimes draws from its own stream, fixed by the
// seed, m and b, so `threads` (0: the machine's cores, at most two) does not change the result.
RegimeTests regime_tests(const PublishedModel& model, int replications, std::uint64_t seed,
                         bool stop_at_first_acceptance = false, const RegimeTestProgress& progress = {},
                         bool robust = false, int threads = 0);

}  // namespace gorva
