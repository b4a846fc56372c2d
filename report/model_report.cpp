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
// A column 25 characters wide; the longest shortest double (24 characters) still leaves a space.
std::string cell(std::string_view text) {
    std::string out(text);
    out.resize(std::max<std::size_t>(out.size() + 1, 25), ' ');
    return out;
}
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string model_report_text(const PublishedModel& m) {
    const ModelParameters& mp = m.settings.model;
    const int R = static_cast<int>(m.coefficients.size());
    const int p = m.order;
    std::string out;
    auto line = [&out](const std::string& text = {}) { out += text + '\n'; };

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
    line("Sample range of " + z + ": " + full_number(m.bounds.front()) + " to " +
         full_number(m.bounds.back()));
    line();

    line("Coefficients: x[t] = c + s z + sum over k of (b_k + g_k z) x[t-k], z = " + z);
    std::string header = cell("regime") + cell("c");
    for (int k = 1; k <= p; ++k) header += cell(format("b_%d", k));
    header += cell("s");
    for (int k = 1; k <= p; ++k) header += cell(format("g_%d", k));
    line(trimmed(header));
    for (int i = 0; i < R; ++i) {
        std::string row = cell(std::to_string(i + 1));
        for (const double v : m.coefficients[static_cast<std::size_t>(i)]) row += cell(full_number(v));
        line(trimmed(row));
    }
    line();
    out += standard_errors_text(m, true);  // beside the table they qualify
    line();

    line(cell("regime") + cell("observations") + cell("variance") + "R square");
    for (int i = 0; i < R; ++i) {
        const auto u = static_cast<std::size_t>(i);
        line(cell(std::to_string(i + 1)) + cell(std::to_string(u < m.regime_counts.size() ? m.regime_counts[u] : 0)) +
             cell(u < m.regime_variance.size() ? full_number(m.regime_variance[u]) : std::string()) +
             (u < m.r_square.size() ? full_number(m.r_square[u]) : std::string()));
    }
    line();

    const std::pair<const char*, double> stats[] = {
        {"Residual variance", m.residual_variance}, {"AIC", m.aic}, {"NAIC", m.naic},
        {"MSE (held out)", m.mse}, {"Ljung-Box (all n rows)", m.ljung_box}, {"Fitness", m.fitness}};
    for (const auto& [name, value] : stats) line(cell(name) + full_number(value));
    line();
    out += residual_diagnostics_text(residual_diagnostics(m));

    const std::span<const double> held_out = m.holdout_observations();
    if (!held_out.empty()) {
        line();
        line(cell("t") + cell("held-out value") + cell("prediction") + "error");
        for (std::size_t h = 0; h < held_out.size(); ++h)
            line(cell(std::to_string(m.observations().size() + h)) + cell(full_number(held_out[h])) +
                 cell(h < m.holdout_predictions.size() ? full_number(m.holdout_predictions[h]) : std::string()) +
                 (h < m.holdout_errors.size() ? full_number(m.holdout_errors[h]) : std::string()));
    }
    return out;
}

}  // namespace gorva
