#pragma once

// Tests that hold under changing variance: the Wald statistic with the HC3 covariance and a
// fixed-regressor wild bootstrap.
//
// A regression y = X b + u with X fixed (rows x k) whose last q columns are tested (b_a = 0):
// W = b_a' V_a^-1 b_a, b = (X'X)^-1 X'y, V_a the HC3 covariance of b_a,
// V_a = sum_t g_t g_t' (u_t / (1 - h_t))^2 with g_t the last q rows of (X'X)^-1 times x_t and
// h_t = x_t' (X'X)^-1 x_t. Everything but y is computed once per design (FixedDesignWald), so
// each bootstrap replication costs O(rows (k + q^2)).
//
// The robust linearity test: H0 and the candidate thresholds as in model/linearity.hpp; for every
// candidate r the two-regime design at order p with the columns of H0 first and the added ones
// last (the hinge columns of the lags, and under Distinct Constant the second regime's dummy),
// W(r) as above, the statistic sup W(r). Its p-value comes from a wild bootstrap with fixed
// regressors: y*_t = e_t w_t with e the residuals of the linear fit and w_t = +-1 with equal
// probability (Rademacher), the designs kept as observed; since H0's columns are in every
// design, sup W* is that of the series H0 fit + e w. p = (1 + #{sup W* >= sup W}) / (B + 1).
// The weights come from a std::mt19937_64 of the statistics, its own stream.

#include <optional>
#include <random>
#include <span>
#include <vector>

#include "model/linearity.hpp"

namespace gorva {

class FixedDesignWald {
public:
    // `X` row-major, rows x k; the last q columns are tested.
    FixedDesignWald(std::vector<double> X, int rows, int k, int q);
    // False when X'X is singular.
    bool valid() const { return valid_; }
    // W for the responses y (rows of them); none when V_a is singular.
    std::optional<double> wald(std::span<const double> y) const;
    int rows() const { return rows_; }

private:
    std::vector<double> X_, A_, h_, G_;
    int rows_, k_, q_;
    bool valid_ = false;
};

// Rademacher weights: w_t = +-1, one draw of the generator each.
void rademacher(std::mt19937_64& rng, std::span<double> w);

// The robust linearity test (LinearityTest::robust set; added_columns q, degrees_of_freedom
// N_eff - k_1 as the classical test reports them). in.plain changes nothing: every candidate is
// computed.
LinearityTest robust_linearity_test(std::span<const double> series, const LinearityInput& in,
                                    const LinearityProgress& progress = {},
                                    std::span<const double> threshold_source = {});

}  // namespace gorva
