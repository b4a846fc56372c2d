#pragma once

#include "numeric/arrays.hpp"

namespace gorva {

// Ordinary least squares by the normal equations. X has rows 0..m-1 and columns 0..n-1, y rows
// 0..m-1. Returns 1 with beta (0..n-1) and inverse (0..n-1 square, the inverse of X'X) written,
// or 0 when X'X is singular, leaving beta and inverse untouched.
int least_squares(const dmatrix& X, const dvector& y, int m, int n, dvector& beta, dmatrix& inverse);

// Gauss-Jordan elimination with full pivoting, in place, on a (rows and columns 1..n). Returns 1
// with a replaced by its inverse, or 0 when a pivot is exactly 0.0 (a is then of no use).
int gauss_jordan_invert(dmatrix& a, int n);

}  // namespace gorva
