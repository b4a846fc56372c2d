#pragma once

// The fit of model/fit.hpp computed faster, with results equal to the last bit.
//
// The rows of the effective sample do not depend on the order, and the used design columns of
// order p are the leading used columns of order p + 1. So every entry of X'X and X'y of order p
// is the same sum, over the rows in the same order, as in order p + 1: the cross-products are
// grown by their new border at each order (one triangle, mirrored), never recomputed. The design
// is stored row after row and built only up to the order reached.
// Each order still inverts its own matrix by the same Gauss-Jordan elimination, the residual sum
// of squares adds the used columns in design order, and all storage lives in a workspace sized
// once per run.
//
// fast_fitness then gives the search's fitness of the fitted model without the statistics that
// only a report shows (per-regime statistics, autocorrelations).

#include <optional>
#include <span>
#include <vector>

#include "model/assess.hpp"
#include "model/fit.hpp"

namespace gorva {

class FitWorkspace {
public:
    // Room for samples up to n values, orders up to p_max and up to max_regimes regimes.
    FitWorkspace(int n, int p_max, int max_regimes);

    // Fits like fit_threshold_model; the result lives in the workspace until the next fit.
    const FitResult& fit(std::span<const double> series, const ModelBounds& bounds, const FitInput& in,
                         std::span<const double> threshold_source = {});

    // The fitness that assess_model would give the last fit (the same doubles), or none when the
    // fitness asks for the MSE of no held-out value.
    std::optional<double> fitness(std::span<const double> series, const ModelBounds& bounds, const AssessInput& in,
                                  std::span<const double> threshold_source = {});

private:
    // Least squares of the current order's rows by Householder QR (an ill-conditioned design).
    bool stable_solve(int rows, int nu);

    int n_max_, p_max_, k_max_, u_max_;
    std::vector<double> xr_;        // used design columns of each row, row after row (u_max per row)
    std::vector<double> border_;    // sums of the new border of X'X and X'y, per new column
    std::vector<double> y_;         // observations of the rows
    std::vector<double> xtx_;       // cross-products of the used columns, u_max x u_max
    std::vector<double> xty_;       // cross-products with y
    std::vector<double> inverse_;   // Gauss-Jordan matrix of the current order
    std::vector<int> pivot_scratch_;
    std::vector<double> beta_;
    std::vector<int> used_;         // design column of each used column
    std::vector<int> regime_;       // regime of each row
    std::vector<double> hinge_;     // max(z - r_m, 0) per row and bound, row after row
    FitResult result_;
};

// Gauss-Jordan elimination with full pivoting of the n x n matrix `a` (row after row), the same
// operations in the same order as gauss_jordan_invert. `scratch` holds 3 n ints.
int gauss_jordan_invert_flat(double* a, int n, int* scratch);

}  // namespace gorva
