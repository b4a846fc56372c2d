#pragma once

// The statistics beyond the result texts as plain text: the standard-error table, a forecast
// with its intervals and a linearity test, laid out in columns. gorva-batch prints them and the
// charts window's Report tab shows them.

#include <string>
#include <vector>

#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/published.hpp"
#include "model/residual_diagnostics.hpp"

namespace gorva {

// A number in a report table: 6 significant digits, right-aligned in 12 columns, as statistics
// packages print estimates. Thresholds are printed as shortest() instead, to be typed back.
std::string table_number(double v);
// An observation as a person reads it (t is 0-based): its date when the values have dates, else
// its 1-based number.
std::string observation_text(const std::vector<std::string>& dates, std::size_t t);

// Per entry of the coefficient table: estimate, standard error, t value, p-value and joint
// standard error ("-" where not estimated), then the thresholds' standard errors or why there
// are none. `explain_missing` adds a line saying what "-" means.
std::string standard_errors_text(const PublishedModel& m, bool explain_missing = false);
// The forecast's table (mean, median and both intervals per step, each step by its observation
// number or, given `step_dates`, its date), then the warning on diverged paths and whether it was
// cut short.
std::string forecast_text(const Forecast& f, const std::vector<std::string>& step_dates = {});
// A warning naming the paths that diverged and the first step with one; empty when none did.
std::string forecast_warning(const Forecast& f);
std::string linearity_text(const LinearityTest& t);
// Ljung-Box and McLeod-Li with their lags, degrees of freedom and p-values.
std::string residual_diagnostics_text(const ResidualDiagnostics& d);

}  // namespace gorva
