#pragma once

// Distribution functions for the statistics of a fitted model: the regularized incomplete beta
// function and, from it, the two-sided tail probability of Student's t.

namespace gorva {

// I_x(a, b) for a, b > 0 and 0 <= x <= 1, from its continued fraction (evaluated by the modified
// Lentz method) on the side of x where it converges fast, and the symmetry
// I_x(a, b) = 1 - I_{1-x}(b, a) on the other. Not-a-number outside the domain.
double regularized_incomplete_beta(double a, double b, double x);

// P(|T| >= |t|) for Student's t with `df` degrees of freedom: I_{df / (df + t^2)}(df / 2, 1 / 2).
// 0 for an infinite t; not-a-number for a t that is not a number or df <= 0.
double student_t_two_sided_p(double t, double df);

}  // namespace gorva
