/*
 * Lays out results that are already computed as plain text, without estimating anything or keeping
 * state between calls. A function takes its result by const reference, writes a heading, then rows
 * of fixed column widths, then footnotes that apply only to the case at hand. Headings and rows
 * are separate format strings with matching widths, so a change to a column has to be made in
 * both. Missing values pass through optional_text, which turns them into "-" without shifting the
 * row. The wording for interval ends and forecast warnings has its own functions, whose text the
 * larger tables append and which can be called alone.
 */
#include "report/statistics_texts.hpp"

#include <cmath>
#include <cstdio>

#include "numeric/format.hpp"

namespace gorva {

// Each end is translated on its own and the texts are joined. NoFit below with Neighbour above
// gives "lower end limited by Min. Oss (no fit beyond), upper end at the neighbouring bound".
std::string interval_ends_text(const ThresholdInterval& v) {
    const auto end = [](IntervalEnd e) -> const char* {
        switch (e) {
        case IntervalEnd::NoFit: return "limited by Min. Oss (no fit beyond)";
        case IntervalEnd::Neighbour: return "at the neighbouring bound";
        // An end set by the likelihood ratio needs no remark: nullptr makes the callers below skip
        // it.
        case IntervalEnd::Likelihood: break;
        }
        return nullptr;
    };
    std::string out;
    if (const char* lower = end(v.lower_end)) out += std::string("lower end ") + lower;
    // The comma is written only when the lower end has already put text in front.
    if (const char* upper = end(v.upper_end)) out += (out.empty() ? "" : ", ") + std::string("upper end ") + upper;
    return out;
}

namespace {

// The name of entry `col` of a coefficient row of order p: c, b1..bp, s, g1..gp.
std::string entry_name(int col, int p) {
    // For p = 2 the columns 0 to 5 become c, b1, b2, s, g1, g2; column 4, for example, is 4 - 2 -
    // 1 = 1, so g1. The order must match the layout of the coefficient rows.
    if (col == 0) return "c";
    if (col <= p) return "b" + std::to_string(col);
    if (col == p + 1) return "s";
    return "g" + std::to_string(col - p - 1);
}

// Returns text rather than a padded number, so that the caller can right-align a value and "-"
// with the same %s width. `format` must hold exactly one conversion for a double; snprintf cuts
// anything beyond 63 characters.
std::string optional_text(const std::optional<double>& v, const char* format) {
    if (!v) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, *v);
    return buf;
}

}  // namespace

std::string table_number(double v) { return format("%12.6g", v); }

// The fallback is decided per observation, so an empty or too short date list still works: t = 5
// without a date reads "6".
std::string observation_text(const std::vector<std::string>& dates, std::size_t t) {
    return t < dates.size() ? dates[t] : std::to_string(t + 1);
}

// The four inference tables are read with the same indices as m.coefficients, so they must have an
// entry for every regime and column of it. Threshold standard errors likewise need one entry per
// threshold.
std::string standard_errors_text(const PublishedModel& m, bool explain_missing) {
    std::string out;
    const CoefficientInference& inf = m.inference;
    out += format("Standard errors (conditional on the thresholds; Student's t with %d degrees of freedom)\n",
                inf.degrees_of_freedom);
    // Every number to 6 significant digits; p-values to 4.
    out += format("  %-7s %-5s %12s %12s %12s %12s %12s\n", "regime", "entry", "estimate", "std. error", "t value",
                "p-value", "joint s.e.");
    for (std::size_t i = 0; i < m.coefficients.size(); ++i)
        for (std::size_t c = 0; c < m.coefficients[i].size(); ++c)
            out += format("  %-7zu %-5s %12.6g %12s %12s %12s %12s\n", i + 1,
                        entry_name(static_cast<int>(c), m.order).c_str(), m.coefficients[i][c],
                        optional_text(inf.standard_errors[i][c], "%.6g").c_str(),
                        optional_text(inf.t_values[i][c], "%.6g").c_str(),
                        optional_text(inf.p_values[i][c], "%.4g").c_str(),
                        optional_text(inf.standard_errors_joint[i][c], "%.6g").c_str());
    // The longer legend is chosen only for a model that has thresholds but no joint covariance,
    // since only there does the joint column need a reason of its own, given by the "none:" line
    // further down.
    if (explain_missing)
        out += inf.joint_degrees_of_freedom > 0 || m.thresholds.empty()
                   ? "  (\"-\": not estimated; the constant option fixes the entry)\n"
                   : "  (\"-\": not estimated; the constant option fixes the entry, or, for the joint s.e., there "
                     "is no joint covariance: see below)\n";
    // A linear model ends here, without a threshold section.
    if (m.thresholds.empty()) return out;
    // Zero joint degrees of freedom marks that there is no joint covariance. The heading then
    // leaves the count out, and the reason follows after the rows.
    if (inf.joint_degrees_of_freedom > 0)
        out += format("Threshold standard errors (joint with the coefficients; %d degrees of freedom)\n",
                    inf.joint_degrees_of_freedom);
    else
        out += format("Threshold standard errors\n");
    // Profile intervals are shown only when the list has exactly one entry per threshold.
    // Otherwise both the column and its footnote are dropped. A single entry may still be empty,
    // which prints "-" for that threshold alone.
    const bool intervals = inf.threshold_intervals.size() == m.thresholds.size();
    for (std::size_t j = 0; j < m.thresholds.size(); ++j) {
        // The threshold goes through shortest() and not %.6g, so that the printed value can be
        // typed back; the column is wider for it.
        out += format("  r%zu %24s %14s", j + 1, shortest(m.thresholds[j]).c_str(),
                    optional_text(inf.threshold_standard_errors[j], "%.6g").c_str());
        if (intervals) {
            const auto& v = inf.threshold_intervals[j];
            // The percent sign is doubled only in the first string, because the second one does
            // not pass through format().
            out += v ? format("   profile 95 %% [%.6g, %.6g]", v->lower, v->upper) : std::string("   profile 95 % -");
        }
        out += "\n";
        // On a line of its own, so that the row keeps its columns.
        if (intervals && inf.threshold_intervals[j])
            if (const std::string ends = interval_ends_text(*inf.threshold_intervals[j]); !ends.empty())
                out += format("  r%zu interval: ", j + 1) + ends + "\n";
    }
    // Names the cause of the missing joint covariance. With Distinct it lies in the model itself,
    // where the constants jump at the thresholds; with the other constant options it is reported
    // as a singular matrix.
    if (inf.joint_degrees_of_freedom == 0)
        out += format("  none: %s\n", m.fit_input.constant_option == ConstantOption::Distinct
                                        ? "the regime constants of Distinct Constant jump at the thresholds"
                                        : "the joint cross-products matrix is singular");
    // The cut-off in this footnote and the 95 % in the rows are both fixed text, so a change of
    // level has to touch both.
    if (intervals)
        out += "  (profile interval: the thresholds r with N_eff ln(SSR(r) / SSR) <= 3.8415, the others and the "
               "order held)\n";
    return out;
}

// Gives an empty string when the model holds no HC3 results, so a caller can append it without
// asking first. The classical standard errors come from the inference itself and the last three
// columns from its robust part; all are indexed like m.coefficients.
std::string robust_standard_errors_text(const PublishedModel& m) {
    if (!m.inference.robust) return {};
    const CoefficientInference& inf = m.inference;
    const RobustStandardErrors& rob = *inf.robust;
    std::string out = format("Standard errors robust to heteroskedasticity (HC3, conditional on the thresholds; "
                             "Student's t with %d degrees of freedom)\n",
                             inf.degrees_of_freedom);
    out += format("  %-7s %-5s %24s %14s %14s %11s %11s\n", "regime", "entry", "estimate", "classical s.e.",
                  "HC3 s.e.", "HC3 t", "HC3 p-value");
    for (std::size_t i = 0; i < m.coefficients.size(); ++i)
        for (std::size_t c = 0; c < m.coefficients[i].size(); ++c)
            out += format("  %-7zu %-5s %24s %14s %14s %11s %11s\n", i + 1,
                          entry_name(static_cast<int>(c), m.order).c_str(), shortest(m.coefficients[i][c]).c_str(),
                          optional_text(inf.standard_errors[i][c], "%.6g").c_str(),
                          optional_text(rob.standard_errors[i][c], "%.6g").c_str(),
                          optional_text(rob.t_values[i][c], "%.4f").c_str(),
                          optional_text(rob.p_values[i][c], "%.4g").c_str());
    return out;
}

// Builds up to two sentences, one for a stop at the delay and one for diverged paths. The text can
// therefore be non-empty although no path diverged.
std::string forecast_warning(const Forecast& f) {
    std::string out;
    if (f.stopped_at_delay)
        out = format("The forecast stops at step %zu: the threshold variable is another column, and later steps "
                     "need its future values.",
                     f.steps.size());
    if (f.diverged_paths == 0) return out;
    // Finds the first step with a diverged path. Step counts of 0, 0, 3 leave `first` at 2, which
    // is printed as step 3.
    std::size_t first = 0;
    while (first < f.steps.size() && f.steps[first].diverged == 0) ++first;
    if (!out.empty()) out += ' ';
    return out + format("%d of %d paths diverged, the first at step %zu: the fitted model is explosive for some shocks. "
                  "A diverged path counts as +inf or -inf in the intervals, and no simulated mean is given from "
                  "that step on.",
                  f.diverged_paths, f.paths, first + 1);
}

std::string forecast_text(const Forecast& f, const std::vector<std::string>& step_dates) {
    std::string out;
    // The origin is the last value read: observation f.origin, 1-based; step h is observation
    // f.origin + h, or the date that follows.
    out += format("Forecast (origin %d, %d paths; 80 %% and 95 %% intervals)\n", f.origin, f.paths);
    // The column is headed "date" as soon as there is any date, while each row below chooses for
    // itself between its date and its number.
    out += format("  %-5s %-11s %14s %14s %14s %14s %14s %14s\n", "step", step_dates.empty() ? "observation" : "date",
                  "mean", "median", "lower95", "lower80", "upper80", "upper95");
    for (std::size_t h = 0; h < f.steps.size(); ++h) {
        const ForecastStep& s = f.steps[h];
        // A step without a simulated mean shows "not given" in the same 14 columns, so the medians
        // and interval bounds stay aligned.
        const std::string mean = s.mean ? format("%14.6g", *s.mean) : format("%14s", "not given");
        // The origin is 1-based and h 0-based, hence the added 1: with origin 100 the first step
        // is observation 101.
        const std::string at =
            h < step_dates.size() ? step_dates[h] : std::to_string(static_cast<std::size_t>(f.origin) + h + 1);
        out += format("  %-5zu %-11s %s %14.6g %14.6g %14.6g %14.6g %14.6g\n", h + 1, at.c_str(), mean.c_str(),
                      s.median, s.lower95, s.lower80, s.upper80, s.upper95);
    }
    if (const std::string warning = forecast_warning(f); !warning.empty()) out += "  " + warning + "\n";
    // A cancelled forecast still prints the steps it finished; this line tells them apart from a
    // full horizon.
    if (f.cancelled) out += format("  Cut short: stopped after %zu of %d steps.\n", f.steps.size(), f.horizon);
    return out;
}

std::string linearity_text(const LinearityTest& t) {
    std::string out;
    // `trim` is a fraction: 0.15 prints as the 15 % and 85 % quantiles.
    out += format("Linearity test (AR(%d) against two regimes; sup %s over thresholds between the %g %% and %g %% "
                "quantiles)\n",
                t.order, t.robust ? "Wald (HC3)" : "F", 100.0 * t.trim, 100.0 * (1.0 - t.trim));
    if (t.robust)
        out += "  robust to heteroskedasticity: Wald statistic with the HC3 covariance, p-value from a wild bootstrap "
               "(Rademacher weights) with the regressors fixed\n";
    // The null model's order is not the fitted model's: it is chosen again, for the linear model.
    out += format("  order %d of the linear autoregression chosen again by AIC over 1 to the maximum order; both "
                  "models use it\n",
                  t.order);
    out += format("  statistic %.6g at threshold %.6g (%d added columns, %d candidates)\n", t.statistic, t.threshold,
                t.added_columns, t.candidates);
    // Only the p-value depends on the bootstrap, so a cancelled test keeps its statistic and
    // threshold above and reports how far the replications came.
    if (t.cancelled)
        out += format("  p-value not computed: stopped after %d of %d bootstrap replications\n", t.completed,
                      t.replications);
    else
        out += format("  p-value %.4g (%d %sbootstrap replications)\n", t.p_value, t.replications,
                      t.robust ? "wild " : "");
    return out;
}

std::string regime_tests_text(const RegimeTests& r) {
    std::string out =
        r.robust ? "Regime tests, robust (m against m + 1 regimes at the order of the m-regime optimum; sup Wald "
                   "(HC3) over one threshold added to those of the m-regime optimum; p-values from a "
                   "fixed-regressor wild bootstrap with Rademacher weights)\n"
                 : "Regime tests (m against m + 1 regimes at the order of the m-regime optimum; sup F over the "
                   "thresholds of m + 1 regimes, each SSR the lowest over every candidate; p-values from a "
                   "residual bootstrap under the fitted m-regime model)\n";
    out += format("  %-9s %-5s %14s %11s %13s\n", "test", "order", r.robust ? "sup Wald" : "sup F", "p-value",
                  "replications");
    for (const RegimeTest& t : r.tests) {
        // A p-value is missing for two reasons, a cancelled test or a NaN. Both print "-", and the
        // remark at the end of the row says which one it was.
        const bool no_p_value = t.cancelled || std::isnan(t.p_value);
        const std::string p_value = no_p_value ? std::string("-") : format("%.4g", t.p_value);
        // The pair is formatted first, so that "1 v 2" can be padded as one column.
        out += format("  %-9s %-5d %14.6g %11s %13d", format("%d v %d", t.regimes, t.against).c_str(), t.order,
                      t.statistic, p_value.c_str(), t.replications);
        // Cancellation is tested first, because a cancelled test also counts as having no p-value
        // and would otherwise be blamed on diverged paths. In that second case the total is the
        // sum of both counts: 30 diverged and 70 completed read "30 of 100". The last branch is
        // for a test that has its p-value although some paths were drawn again.
        if (t.cancelled) out += format("  (stopped after %d)", t.completed);
        else if (no_p_value)
            out += format("  (no p-value: %d of %d bootstrap paths diverged)", t.diverged, t.diverged + t.completed);
        else if (t.diverged > 0)
            out += format("  (%d diverged bootstrap paths drawn again)", t.diverged);
        out += "\n";
    }
    out += format("  regimes chosen at 5 %%: %d (the first m not rejected against m + 1)\n", r.chosen);
    return out;
}

std::string model_selection_text(const SelectionTable& t) {
    std::string out = "Model selection (each regime count at its exact optimum, refitted at every order; AIC, BIC "
                      "and HQ from the Gaussian log-likelihood, every coefficient, threshold and the variance "
                      "counted)\n";
    out += format("  %-7s %-5s %-5s %16s %14s %10s %14s %14s %14s  %s\n", "regimes", "order", "K", "SSR", "ref. AIC",
                  "fitness", "AIC", "BIC", "HQ", "thresholds");
    for (const ModelSelectionRow& r : t.rows) {
        std::string thresholds;
        // The number of thresholds differs between rows, so they are joined into one text in the
        // last column, which has no width to keep.
        for (const double v : r.thresholds) thresholds += (thresholds.empty() ? "" : ", ") + format("%.6g", v);
        // The star is attached to the order before padding, so a marked row stays in line with the
        // others.
        out += format("  %-7d %-5s %-5d %16.8g %14.6f %10s %14.6f %14.6f %14.6f  %s\n", r.regimes,
                      (std::to_string(r.order) + (r.chosen_order ? "*" : "")).c_str(), r.parameters, r.ssr,
                      r.reference_aic, optional_text(r.reference_fitness, "%.6f").c_str(), r.aic, r.bic, r.hq,
                      thresholds.empty() ? "-" : thresholds.c_str());
    }
    out += "  (*: the order the fit chooses by AIC at those thresholds)\n";
    // The pointer to member selects the criterion by which lowest() compares the rows. When it
    // returns no row, the line for that criterion is left out.
    for (const auto& [name, member] : {std::pair{"AIC", &ModelSelectionRow::aic}, std::pair{"BIC", &ModelSelectionRow::bic},
                                       std::pair{"HQ", &ModelSelectionRow::hq}})
        if (const ModelSelectionRow* best = lowest(t, member))
            out += format("  lowest %s: %d regime%s, order %d\n", name, best->regimes, best->regimes == 1 ? "" : "s",
                          best->order);
    if (t.cut_to_two_thresholds)
        out += "  four regimes would give more candidates than the exhaustive search holds: at most three are shown\n";
    if (t.stopped) out += "  Cut short: stopped before every regime count was searched.\n";
    return out;
}

std::string residual_diagnostics_text(const ResidualDiagnostics& d) {
    // n = 0 stands for a check that was not made, so none of the other fields are read.
    if (d.n == 0) return "Residual checks: fewer than two residuals\n";
    // The order is passed twice, once for the subtraction and once for the model's name: 10 lags
    // and order 3 read "10 - 3 for the fitted AR(3)".
    std::string out = format("Residual checks (%d residuals of the fitted rows; chi-square p-values, Ljung-Box with "
                             "df = lags - p = %d - %d for the fitted AR(%d), McLeod-Li with df = lags)\n",
                             d.n, d.lags, d.order, d.order);
    out += format("  %-30s %12s %5s %5s %11s\n", "test", "statistic", "lags", "df", "p-value");
    // The Ljung-Box p-value is missing when the lags do not exceed the fitted order. The statistic
    // is still printed, with "none" in the p-value's column, and the last line of the table
    // explains it under the same condition.
    if (std::isfinite(d.ljung_box_p_value))
        out += format("  %-30s %12.6g %5d %5d %11.4g\n", "Ljung-Box (residuals)", d.ljung_box, d.lags,
                      d.ljung_box_degrees_of_freedom, d.ljung_box_p_value);
    else
        out += format("  %-30s %12.6g %5d %5d %11s\n", "Ljung-Box (residuals)", d.ljung_box, d.lags,
                      d.ljung_box_degrees_of_freedom, "none");
    // McLeod-Li does not subtract the fitted order, so its row has its own degrees of freedom and
    // no case for a missing p-value.
    out += format("  %-30s %12.6g %5d %5d %11.4g\n", "McLeod-Li (squared residuals)", d.mcleod_li, d.lags,
                  d.degrees_of_freedom, d.mcleod_li_p_value);
    if (!std::isfinite(d.ljung_box_p_value))
        out += format("  (no Ljung-Box p-value: %d lags leave no degree of freedom after the order %d)\n", d.lags,
                      d.order);
    return out;
}

}  // namespace gorva
