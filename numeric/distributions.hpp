#pragma once

// The regularized incomplete gamma function and, from it, the upper tail of the chi-square
// distribution, for the p-values of portmanteau statistics; the standard normal quantile, for
// normal probability plots.

namespace gorva {

// Q(a, x) = Gamma(a, x) / Gamma(a) for a > 0 and x >= 0: 1 - P(a, x) from its power series when
// x < a + 1, else from its continued fraction (modified Lentz). Not-a-number outside the domain.
double regularized_upper_gamma(double a, double x);

// P(X >= x) for a chi-square variable with `df` > 0 degrees of freedom: Q(df / 2, x / 2).
// 1 for x <= 0; not-a-number for a statistic that is not a number or df <= 0.
double chi_square_upper_p(double x, double df);

// The x with Phi(x) = p for 0 < p < 1, Phi(x) = erfc(-x / sqrt 2) / 2, found by bisection to the
// last bit; -inf and +inf at 0 and 1, not-a-number outside [0, 1].
double normal_quantile(double p);

}  // namespace gorva
