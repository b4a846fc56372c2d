/*
 * Lays out a published model as one plain-text report, from the run's settings to the held-out
 * predictions. The sections are appended to one string in reading order: single lines go through a
 * local helper that trims and ends them, while the standard errors and residual checks arrive as
 * finished blocks. The rows of the coefficient matrix set the number of regimes, and the model's
 * order sets the columns of that table.
 */
#include "report/model_report.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/threshold_variable.hpp"
#include "model/residual_diagnostics.hpp"
#include "numeric/format.hpp"
#include "report/statistics_texts.hpp"

namespace gorva {

namespace {

// The shortest text that reads back to the same double: what a threshold field needs, without
// the binary noise of 17 digits.
std::string full_number(double v) { return shortest(v); }
// A label column 8 characters wide, then right-aligned columns of 12 (table_number's width).
std::string label(std::string_view text) { return format("%-8.*s", static_cast<int>(text.size()), text.data()); }
// The precision is the view's own length, since a string_view need not end in a null character.
// Longer text widens the column and is not cut.
std::string column(std::string_view text) { return format(" %12.*s", static_cast<int>(text.size()), text.data()); }
// The leading space matches the one in column, so numbers and headings both take 13 characters.
std::string number(double v) { return " " + table_number(v); }

}  // namespace

std::string model_report_text(const PublishedModel& m) {
    const ModelParameters& mp = m.settings.model;
    const int R = static_cast<int>(m.coefficients.size());
    const int p = m.order;
    std::string out;
    // Called without an argument it adds an empty line. Finished blocks are appended to the string
    // directly, because this would add a further line end.
    auto line = [&out](std::string text = {}) {
        while (!text.empty() && text.back() == ' ') text.pop_back();  // an empty last column
        out += text + '\n';
    };

    line("GORVA threshold model");
    line("Course file: " + mp.course_file);
    line(format("Observations: %zu (effective %d), held out: %zu", m.observations().size(), m.n_eff,
                m.holdout_observations().size()));
    // z as the threshold variable setting names it: x[t-d] for the series' own lag.
    const std::string z = threshold_variable_label(m.threshold_variable(), mp.delay);
    line("Threshold variable: " + z + format("   order p: %d   regimes: %d   constant: ", p, R) +
         std::string(constant_option_name(m.fit_input.constant_option)));
    line();
    line("Thresholds");
    if (m.thresholds.empty()) line("  none");
    for (std::size_t j = 0; j < m.thresholds.size(); ++j) line(format("  r%zu = ", j + 1) + full_number(m.thresholds[j]));
    // Reads both ends of the bounds, so the model must hold at least one bound.
    line("Sample range of " + z + ": " + full_number(m.bounds.front()) + " to " +
         full_number(m.bounds.back()));
    line();

    line("Coefficients: x[t] = c + s z + sum over k of (b_k + g_k z) x[t-k], z = " + z);
    // The headings must follow the stored order of a coefficient row, which is printed unchanged
    // below. For p = 2 that is c, b_1, b_2, s, g_1, g_2: 2(p + 1) = 6 columns.
    std::string header = label("regime") + column("c");
    for (int k = 1; k <= p; ++k) header += column(format("b_%d", k));
    header += column("s");
    for (int k = 1; k <= p; ++k) header += column(format("g_%d", k));
    line(header);
    for (int i = 0; i < R; ++i) {
        std::string row = label(std::to_string(i + 1));
        for (const double v : m.coefficients[static_cast<std::size_t>(i)]) row += number(v);
        line(row);
    }
    line();
    out += standard_errors_text(m, true);  // beside the table they qualify
    line();

    line(label("regime") + column("observations") + column("variance") + column("R square"));
    for (int i = 0; i < R; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // The per-regime vectors may be shorter than the coefficient matrix: a missing count
        // prints as 0, a missing variance or R square as an empty column.
        line(label(std::to_string(i + 1)) + column(std::to_string(u < m.regime_counts.size() ? m.regime_counts[u] : 0)) +
             (u < m.regime_variance.size() ? number(m.regime_variance[u]) : column("")) +
             (u < m.r_square.size() ? number(m.r_square[u]) : column("")));
    }
    line();

    const std::pair<const char*, double> stats[] = {
        {"Residual variance", m.residual_variance}, {"AIC", m.aic}, {"NAIC", m.naic},
        {"MSE (held out)", m.mse}, {"Ljung-Box (all n rows)", m.ljung_box}, {"Fitness", m.fitness}};
    // The name column is 24 wide, enough for the longest name here at 22 characters; a longer one
    // would push its value out of line.
    for (const auto& [name, value] : stats) line(format("%-24s", name) + number(value));
    line();
    out += residual_diagnostics_text(residual_diagnostics(m));

    const std::span<const double> held_out = m.holdout_observations();
    if (!held_out.empty()) {
        // Each held-out value by its observation number, or its date.
        line();
        line(format("%-12s", m.dates.empty() ? "observation" : "date") + column("held out") + column("prediction") +
             column("error"));
        // Numbering goes on from the estimation values: after 100 observations the first held-out
        // value has position 100. Predictions and errors are checked for length separately, so a
        // value without them still gets its row.
        for (std::size_t h = 0; h < held_out.size(); ++h)
            line(format("%-12s", observation_text(m.dates, m.observations().size() + h).c_str()) +
                 number(held_out[h]) +
                 (h < m.holdout_predictions.size() ? number(m.holdout_predictions[h]) : column("")) +
                 (h < m.holdout_errors.size() ? number(m.holdout_errors[h]) : column("")));
    }
    return out;
}

}  // namespace gorva
