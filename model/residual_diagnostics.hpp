#pragma once

// Checks of a published model's residuals over the rows it was fitted on (t = first_t .. n-1;
// the residuals before first_t are not defined and are left out):
//   Ljung-Box  Q = N (N + 2) sum_{k=1..L} r_k^2 / (N - k) on the residuals' autocorrelations r_k,
//   McLeod-Li  the same statistic on the autocorrelations of the squared residuals,
// Ljung-Box's chi-square p-value on L - p degrees of freedom (p the autoregressive order: the
// fitted lag coefficients use up p of them), McLeod-Li's on L (squared residuals need no
// correction). L is the run's number of autocorrelations, at most N - 1; with L <= p the
// Ljung-Box p-value is not a number.

#include <vector>

#include "model/published.hpp"

namespace gorva {

struct ResidualDiagnostics {
    int n = 0;                   // N, the residuals used
    int lags = 0;                // L
    int order = 0;               // p
    int ljung_box_degrees_of_freedom = 0;  // L - p
    int degrees_of_freedom = 0;  // McLeod-Li's: L
    double ljung_box = 0.0;
    double ljung_box_p_value = 0.0;
    double mcleod_li = 0.0;
    double mcleod_li_p_value = 0.0;
    std::vector<double> acf;          // r_0 .. r_L of the residuals
    std::vector<double> squared_acf;  // r_0 .. r_L of the squared residuals
};

// The residuals of rows first_t .. n-1.
std::vector<double> effective_residuals(const PublishedModel& m);

// Nothing computed (n = lags = 0) when fewer than two residuals are left.
ResidualDiagnostics residual_diagnostics(const PublishedModel& m);

}  // namespace gorva
