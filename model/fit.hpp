#pragma once

// The least-squares fit of one candidate threshold model.
//
// For each order p = 1..p_max the design has K = R + 1 column blocks: block 0 holds the constant
// part (a constant and the hinges max(z - r_m, 0), or one dummy per regime under Distinct
// Constant), block k the lag x[t - k] and the hinges times that lag; z = source[t - d] (the series
// itself for its own lag, model/threshold_source.hpp). Rows are the
// time indices first_t..n-1. The used columns are solved by least squares, the order with the
// lowest AIC is kept (Relative stops at the first order that does not improve), and the
// coefficient vector is turned into the per-regime table c_i, b_{i,k}, s_i, g_{i,k}.

#include <array>
#include <span>
#include <vector>

#include "base/settings.hpp"
#include "model/bounds.hpp"
#include "numeric/arrays.hpp"

namespace gorva {

// What the fit uses of the settings of a run.
struct FitInput {
    int n = 0;          // length of the estimation sample
    int p_max = 0;      // largest order tried
    int delay = 0;      // d
    int min_obs = 0;    // smallest number of observations a regime may hold
    int first_t = 0;    // first time index of the effective sample, max(sample_start, d)
    ConstantOption constant_option = ConstantOption::Distinct;
    Criterion criterion = Criterion::Relative;
};

// Why a fit was rejected. The first two are consistency checks that the run reports in a
// plain message; the others reject the candidate silently.
enum class FitRejection {
    None,
    EmptySample,     // no row in the effective sample: "Column of xmat less of ntp"
    RowCount,        // rows built differ from n - first_t: "Number of effective observation its non OK"
    RegimeTooSmall,  // a regime holds fewer than min_obs observations
    Singular,        // the cross-products matrix of some order is singular
    NoOrder,         // no order gave an AIC below the starting value (not-a-number)
    NoBounds,        // fewer than two bounds
};

struct FitResult {
    FitRejection rejection = FitRejection::None;
    int n_regimes = 0;  // R
    std::array<int, kBoundsCapacity> regime_counts{};
    int order = 0;    // p, chosen by AIC
    int n_eff = 0;    // rows of the fit, n - first_t
    int first_t = 0;  // first time index of the effective sample
    double aic = 0.0;  // the order search's AIC of the chosen order
    // Coefficient vector a over (p_max + 1) * K design columns, zero behind the chosen order.
    std::vector<double> coefficients_vector;
    // Design columns (indices into coefficients_vector) solved by least squares at the chosen
    // order, and the inverse of their cross-products matrix, row-major, in the same order.
    std::vector<int> used_columns;
    std::vector<double> cross_products_inverse;
    // One row per regime: c_i, b_{i,1..p}, s_i, g_{i,1..p} (columns 0..2 p_max + 1).
    dmatrix coefficients{0, -1, 0, -1};

    bool fitted() const { return rejection == FitRejection::None; }
    int n_bounds() const { return n_regimes + 1; }
};

// Fits the model with the given bounds to x[0..n-1]; z is read from `threshold_source` (empty: the
// series itself).
FitResult fit_threshold_model(std::span<const double> series, const ModelBounds& bounds, const FitInput& in,
                              std::span<const double> threshold_source = {});

// The coefficient table of order p from the coefficient vector a: per regime i, c_i and
// b_{i,k} are the block's first entry minus the sum of its hinge entries times r_0..r_i, and
// s_i and g_{i,k} the sum of those hinge entries (under Distinct Constant c_i is the regime's
// dummy and s_i is 0).
void fill_coefficient_table(dmatrix& table, std::span<const double> a, const RegimeBounds& r, int R, int p,
                            ConstantOption constant_option);

// The plain message the run shows for a rejection, or nullptr when it is silent.
const char* rejection_message(FitRejection r);

}  // namespace gorva
