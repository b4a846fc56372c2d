#pragma once

// Bounds on the search's fitness of a threshold candidate from sufficient statistics, without
// touching the rows; the exhaustive search fits exactly only the candidates the bounds cannot
// rule out.
//
// 1. Once per sample: the fit's rows (t = first_t..n-1) sorted by their threshold variable
//    z = source[t - d] (the series itself for its own lag). With w_0 = 1, w_k = x[t - k] (k = 1..p_max) and w_y = x[t], prefix sums over
//    the sorted rows of z^a w_i w_j (a = 0, 1, 2) for every pair i <= j, and the totals of
//    w_i^2, |z| w_i^2 and z^2 w_i^2.
// 2. Per candidate (bounds r_0 = sample minimum, the thresholds, r_R = sample maximum): a
//    regime is a run of sorted rows (a value equal to a threshold goes to the lower regime, as the
//    fit counts them); a regime with fewer than min_obs rows rejects the candidate, as the fit
//    does. Every design column is zero outside one run of sorted rows and (alpha + beta z) w_k
//    inside it: the constant (whole sample), a regime dummy (its regime), the hinge
//    max(z - r_m, 0) (z - r_m from the first row above r_m on). So every entry of X'X and X'y of
//    the largest order is one run sum of z^0, z^1, z^2 times w_i w_j: O(k^2) work.
// 3. One Cholesky factorization of that matrix, its columns in the fit's order (the used columns
//    of block 0, then blocks 1, 2, ...), gives every order's residual sum of squares from its
//    leading block, SSR_p = y'y - |L_p^-1 X_p'y|^2, and its coefficients by back substitution.
// 4. An error bound per order, E_p = g_p (sum_i |b_i| sqrt(M_i) + sqrt(y'y))^2 with
//    g_p = 64 (rows + k_p^2 + 16) 2^-53, M_i the sum over the rows of (|alpha| + |beta| |z|)^2 w^2
//    of column i and b the coefficients. To first order, rounding changes an SSR by
//    b' dA b - 2 b' dc + d(y'y), and every rounding in the prefix sums, the run sums, their
//    expansion in z, the factorization, and in the fit's own sums and residuals is at most
//    (rows + k^2) 2^-53 times the matching sum of absolute values, which Cauchy-Schwarz bounds by
//    sqrt(M_i M_j). The factor 64 covers the constants of those bounds several times over. So
//    the exact fit's SSR and in-sample residual sum both lie within SSR_p +- E_p.
// 5. The fit's order choice (AIC, the Relative stop) replayed on the AIC intervals these give,
//    then the fitness exp(-(ln v + 2 nz / N_eff) / c) of the chosen order at both ends of
//    v = (SSR_p +- E_p) / N_eff, widened by 1e-12 for the logarithm and exponential: a lower
//    and an upper bound of the exact fitness. The screen asks for the exact fit instead when
//    the intervals do not decide the order, a coefficient lies within a factor 100 of the 1e-6
//    cut of the nonzero count, a pivot falls below 1e-10 of its diagonal entry (a nearly
//    singular design, where first-order bounds do not hold), or SSR_p - E_p is not positive.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "model/assess.hpp"
#include "model/bounds.hpp"
#include "model/fit.hpp"

namespace gorva {

enum class ScreenVerdict {
    Bounded,   // lower <= exact fitness <= upper
    Rejected,  // the fit rejects the candidate: a regime holds fewer than min_obs rows
    Exact,     // the bounds cannot decide: fit the candidate exactly
};

struct SsrBounds {
    double lower = 0.0;
    double upper = 0.0;
};

struct ScreenResult {
    ScreenVerdict verdict = ScreenVerdict::Exact;
    double lower = 0.0;
    double upper = 0.0;
};

class FitnessScreen {
public:
    // Whether the screen can bound the fitness under these settings: fitness by AIC, rows to
    // fit, orders to try.
    static bool applies(const FitInput& fit, const AssessInput& assess);

    // Statistics of x[0..n-1] for candidates with up to max_regimes regimes.
    // `threshold_source` empty: the series itself.
    FitnessScreen(std::span<const double> series, const FitInput& fit, const AssessInput& assess, int max_regimes,
                  std::span<const double> threshold_source = {});

    // The candidate with bounds r_0..r_R (R regimes) as bounds_from_chromosome gives them.
    ScreenResult screen(const RegimeBounds& r, int R);

    // Bounds on the residual sum of squares at order p (1..p_max) that a least-squares fit of the
    // design's used columns gives (solved by Gauss-Jordan, residuals summed row by row); none when
    // a regime holds fewer than min_obs rows or the bounds cannot judge it (steps 3 and 4 above).
    std::optional<SsrBounds> ssr_bounds(const RegimeBounds& r, int R, int p);

    // Another sample of the same length under the same settings, its buffers kept: the series
    // and z's source (empty: the series itself).
    void reset(std::span<const double> series, std::span<const double> threshold_source = {});

    // The candidates that differ only in threshold r_m (1 <= m < R; by default the last), swept
    // over it at order p (R >= 2 regimes): begin_sweep reads the other bounds from `bounds` and
    // factorises once the columns that do not depend on r_m (false when a regime they close holds
    // fewer than min_obs rows); sweep_ssr(value) then adds r_m's columns (its hinge per lag and,
    // with distinct constants, the dummies of the two regimes it splits) and bounds the SSR as
    // ssr_bounds does. These are the same X'X and X'y with the columns in another order, so the
    // same first-order bound holds.
    bool begin_sweep(const RegimeBounds& bounds, int R, int p, int m = 0);
    std::optional<SsrBounds> sweep_ssr(double value);

private:
    struct Column {
        int v;             // base variable: 0 the constant, k the lag x[t - k]
        int lo, hi;        // run of sorted rows where it is not zero
        double alpha, beta;  // value alpha + beta z times w_v on that run
        double magnitude;  // sum over the rows of (|alpha| + |beta| |z|)^2 w_v^2
    };

    // Step 2 for a candidate: its regimes and the constant's columns factorised; false when a
    // regime is too small.
    bool begin(const RegimeBounds& r, int R);
    // Steps 2 to 4 for the orders up to p, added to what is factorised already: false when a
    // pivot of order p or below failed.
    bool extend(int p);
    // The X'X rows, Cholesky rows and w of the columns not yet factorised; false at a bad pivot.
    bool extend_rows();
    double magnitude(int v, double alpha, double beta) const;
    // Back substitution for the coefficients of the leading np columns.
    void solve_order(int np);
    double run_sum(int pair, int a, int lo, int hi) const;
    // The regime of sorted rows start_[s]..start_[s + 1] - 1 as a constant column.
    Column dummy(int s) const;
    // The hinge max(z - r_m, 0) times lag k.
    Column hinge(int k, int m) const;
    int pair_index(int i, int j) const;

    FitInput fit_;
    AssessInput assess_;
    std::vector<int> order_;  // scratch of reset: the rows by z
    int rows_ = 0;
    int n_vars_ = 0;  // constant, p_max lags, y
    int width_ = 0;   // prefix sums per row
    std::vector<double> z_sorted_;
    std::vector<double> prefix_;  // (rows + 1) x width: sums of z^a w_i w_j over the first rows
    std::vector<double> sq0_, sq1_, sq2_;  // per base variable: sum w^2, |z| w^2, z^2 w^2
    // Scratch of one candidate.
    std::vector<Column> columns_;
    std::array<int, kBoundsCapacity + 1> start_{};
    RegimeBounds r_{};
    int R_ = 0;
    int n0_ = 0;
    int factored_ = 0;  // columns in the factor
    int sweep_p_ = 0;     // the sweep's order
    int sweep_m_ = 0;     // the threshold it moves
    int n_leading_ = 0;   // the sweep's columns that do not depend on the last threshold
    bool sweep_ok_ = false;
    int orders_ = 0;    // orders whose SSR and bound are known
    bool broken_ = false;  // a pivot failed: no further order
    int stride_ = 0;
    double yy_ = 0.0;
    std::vector<double> chol_, xty_, w_, beta_, ssr_, bound_, explained_;
};

}  // namespace gorva
