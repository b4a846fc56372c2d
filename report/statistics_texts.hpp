#pragma once

// The statistics beyond the result texts as plain text: the standard-error table, a forecast
// with its intervals and a linearity test, laid out in columns. gorva-batch prints them and the
// charts window's Report tab shows them.

#include <string>

#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/published.hpp"
#include "model/regime_test_result.hpp"
#include "model/residual_diagnostics.hpp"
#include "model/selection_criteria.hpp"

namespace gorva {

// Per entry of the coefficient table: estimate, standard error, t value, p-value and joint
// standard error ("-" where not estimated), then the thresholds' standard errors or why there
// are none. `explain_missing` adds a line saying what "-" means.
std::string standard_errors_text(const PublishedModel& m, bool explain_missing = false);
// Per entry of the coefficient table: estimate, classical and HC3 standard errors, the HC3 t
// value and p-value (nothing when the model has no HC3 standard errors).
std::string robust_standard_errors_text(const PublishedModel& m);
// The forecast's table (mean, median and both intervals per step), then the warning on diverged
// paths and whether it was cut short.
std::string forecast_text(const Forecast& f);
// A warning naming the paths that diverged and the first step with one; empty when none did.
std::string forecast_warning(const Forecast& f);
std::string linearity_text(const LinearityTest& t);
// The sequential tests of m against m + 1 regimes and the count they choose at 5 %.
std::string regime_tests_text(const RegimeTests& r);
// The model-selection table: per regime count and order the SSR, the reference's AIC and fitness,
// AIC, BIC and HQ, then the lowest of each.
std::string model_selection_text(const SelectionTable& t);
// Ljung-Box and McLeod-Li with their lags, degrees of freedom and p-values.
std::string residual_diagnostics_text(const ResidualDiagnostics& d);

}  // namespace gorva
