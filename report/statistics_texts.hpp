#pragma once

// The statistics beyond the result texts as plain text: the standard-error table, a forecast
// with its intervals and a linearity test, laid out in columns. gorva-batch prints them and the
// charts window's Report tab shows them.

#include <string>
#include <vector>

#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/published.hpp"
#include "model/regime_test_result.hpp"
#include "model/residual_diagnostics.hpp"
#include "model/selection_criteria.hpp"

namespace gorva {

// A number in a report table: 6 significant digits, right-aligned in 12 columns, as statistics
// packages print estimates. Thresholds are printed as shortest() instead, to be typed back.
std::string table_number(double v);
// An observation as a person reads it (t is 0-based): its date when the values have dates, else
// its 1-based number.
std::string observation_text(const std::vector<std::string>& dates, std::size_t t);

// What stopped the ends of a threshold's interval other than the likelihood ratio ("lower end
// limited by Min. Oss (no fit beyond)", ...); empty when the ratio set both.
std::string interval_ends_text(const ThresholdInterval& v);
// Per entry of the coefficient table: estimate, standard error, t value, p-value and joint
// standard error ("-" where not estimated), then the thresholds' standard errors or why there
// are none. `explain_missing` adds a line saying what "-" means.
std::string standard_errors_text(const PublishedModel& m, bool explain_missing = false);
// Per entry of the coefficient table: estimate, classical and HC3 standard errors, the HC3 t
// value and p-value (nothing when the model has no HC3 standard errors).
std::string robust_standard_errors_text(const PublishedModel& m);
// The forecast's table (mean, median and both intervals per step, each step by its observation
// number or, given `step_dates`, its date), then the warning on diverged paths and whether it was
// cut short.
std::string forecast_text(const Forecast& f, const std::vector<std::string>& step_dates = {});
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
