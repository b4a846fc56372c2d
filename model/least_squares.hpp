#pragma once

#include <cstddef>
#include <span>

#include "numeric/arrays.hpp"

namespace gorva {

// Ordinary least squares by the normal equations. X has rows 0..m-1 and columns 0..n-1, y rows
// 0..m-1. Returns 1 with beta (0..n-1) and inverse (0..n-1 square, the inverse of X'X) written,
// or 0 when X'X is singular, leaving beta and inverse untouched. When the scaled condition of
// X'X shows the normal equations unreliable, the fit is computed again by householder_least_squares
// (0 when even that finds the design singular).
int least_squares(const dmatrix& X, const dvector& y, int m, int n, dvector& beta, dmatrix& inverse);

// Gauss-Jordan elimination with full pivoting, in place, on a (rows and columns 1..n). Returns 1
// with a replaced by its inverse, or 0 when a pivot is exactly 0.0 (a is then of no use).
int gauss_jordan_invert(dmatrix& a, int n);

// Above this scaled condition number of X'X (about 1e5 for the design itself) the normal
// equations lose more than six digits; such a fit is solved from the design by Householder QR.
inline constexpr double kIllConditioned = 1e10;
// A column whose remaining norm is below this fraction of the first pivot's (columns scaled to
// unit size) is taken as dependent on the others: the design is singular.
inline constexpr double kRankTolerance = 1e-13;

inline bool ill_conditioned(double scaled_condition_number) { return !(scaled_condition_number <= kIllConditioned); }

// 1-norm condition number of D A D, D = diag(a_ii^-1/2), from the n x n matrix A = X'X and its
// computed inverse (both row after row with the given strides); infinity when a diagonal entry is
// not positive or a value is not finite.
double scaled_condition(const double* a, std::size_t a_stride, const double* inverse, std::size_t inverse_stride,
                        int n);

// Least squares by Householder QR with column pivoting on the design: x holds the m x n design
// column after column, y the m responses. Returns 1 with beta (n) and inverse (n x n row after
// row, the inverse of X'X) written, or 0 when the design is numerically singular (then both are
// untouched).
int householder_least_squares(std::span<const double> x, std::span<const double> y, int m, int n,
                              std::span<double> beta, std::span<double> inverse);
}  // namespace gorva
