#pragma once

// The Gaussian log-likelihood of a fitted model and the information criteria on its usual scale
// (the scale R's logLik/AIC/BIC and statsmodels print), beside the reference's AIC
// (N_eff ln v + 2 n_nonzero), which stays as it is.
//
// With N residuals e_t and sigma^2 = sum e_t^2 / N (the maximum-likelihood variance):
//   llf  = -N/2 (ln(2 pi) + ln sigma^2 + 1)
//   aic  = -2 llf + 2 df,  bic = -2 llf + ln(N) df,  hqic = -2 llf + 2 ln(ln N) df
// where df counts the estimated coefficients, the thresholds and 1 for the variance.

#include <span>

#include "model/published.hpp"

namespace gorva {

struct GaussianLikelihood {
    int nobs = 0;  // N, the residuals
    int df = 0;    // estimated coefficients + thresholds + 1
    double llf = 0.0;
    double aic = 0.0;
    double bic = 0.0;
    double hqic = 0.0;
};

// From the residuals of the fitted rows, the number of coefficients the least squares estimated
// and the number of estimated thresholds.
GaussianLikelihood gaussian_likelihood(std::span<const double> residuals, int coefficients, int thresholds);

// The published model's: its one-step residuals over the fitted rows (t = first_t .. n-1, the
// residuals a face shows), the k design columns its least squares solved (N_eff less the degrees
// of freedom of its standard errors) and its thresholds: df = k + (R - 1) + 1.
GaussianLikelihood gaussian_likelihood(const PublishedModel& m);

}  // namespace gorva
