#include "report/run_report.hpp"

#include <cmath>
#include <string_view>
#include <type_traits>

#include "numeric/format.hpp"
#include "report/json.hpp"
#include "report/statistics_texts.hpp"

namespace gorva {

namespace {

template <class Record>
void add_fields(json::Object& o, std::span<const Field<Record>> fields, const Record& record) {
    for (const auto& f : fields) {
        if constexpr (std::is_same_v<Record, ModelParameters>) {
            if (f.name.starts_with("user_thresholds")) {
                if (f.name.ends_with("[0]"))
                    o.add("user_thresholds", json::array(std::vector<double>(record.user_thresholds.begin(),
                                                                             record.user_thresholds.end())));
                continue;
            }
            if (f.kind == FieldKind::Text) {
                o.add(f.name, json::string(record.course_file));
                continue;
            }
        }
        o.add(f.name, f.kind == FieldKind::Real ? json::number(f.get(record))
                                                : json::number(static_cast<int>(f.get(record))));
    }
}

std::string settings_json(const Settings& s) {
    json::Object o;
    add_fields(o, model_fields(), s.model);
    add_fields(o, ga_fields(), s.ga);
    return o.str(2);
}

std::string texts_json(const ResultTexts& t) {
    json::Object o;
    std::vector<std::string> regimes;
    for (const auto& f : result_text_fields()) {
        if (f.name.starts_with("regime_text[")) {
            regimes.push_back(json::string(f.get(t)));
            if (regimes.size() == t.regime_text.size()) o.add("regime_text", json::array(regimes));
        } else {
            o.add(f.name, json::string(f.get(t)));
        }
    }
    return o.str(2);
}

constexpr const char* kStandardErrorsNote =
    "standard_errors, t_values and p_values are conditional on the thresholds; threshold_standard_errors and "
    "standard_errors_joint come from the joint covariance of coefficients and thresholds";

std::string optional_number(const std::optional<double>& v) { return v ? json::number(*v) : "null"; }

std::string optional_array(const std::vector<std::optional<double>>& values) {
    std::vector<std::string> items;
    for (const auto& v : values) items.push_back(optional_number(v));
    return json::array(items);
}

std::string table_json(const StatisticsTable& table) {
    std::vector<std::string> rows;
    for (const auto& row : table) rows.push_back(optional_array(row));
    return json::array(rows);
}

std::string forecast_json(const Forecast& f) {
    const auto finite = [](double v) { return std::isfinite(v) ? json::number(v) : std::string("null"); };
    std::vector<std::string> steps;
    for (const auto& s : f.steps)
        steps.push_back(json::Object()
                            .add("mean", s.mean ? finite(*s.mean) : "null")
                            .add("median", finite(s.median))
                            .add("lower80", finite(s.lower80))
                            .add("upper80", finite(s.upper80))
                            .add("lower95", finite(s.lower95))
                            .add("upper95", finite(s.upper95))
                            .str(4));
    return json::Object()
        .add("origin", json::number(f.origin))
        .add("paths", json::number(f.paths))
        .add("diverged_paths", json::number(f.diverged_paths))
        .add("cancelled", f.cancelled ? "true" : "false")
        .add("steps", json::array(steps))
        .str(2);
}

std::string linearity_json(const LinearityTest& t) {
    return json::Object()
        .add("statistic", json::number(t.statistic))
        .add("p_value", json::number(t.p_value))
        .add("replications", json::number(t.replications))
        .add("trim", json::number(t.trim))
        .add("order", json::number(t.order))
        .add("threshold", json::number(t.threshold))
        .add("added_columns", json::number(t.added_columns))
        .add("candidates", json::number(t.candidates))
        .str(2);
}

std::string texts_report(const ResultTexts& t, const std::optional<std::int64_t>& seed,
                         const std::vector<std::string>& messages) {
    std::string out;
    if (seed) out += "Seed\n  " + std::to_string(*seed) + "\n";
    std::string_view last_label;
    for (const auto& f : result_text_fields()) {
        std::string body = f.get(t);
        if (body.empty()) continue;
        if (f.label != last_label) (out += f.label) += '\n';
        last_label = f.label;
        while (!body.empty() && body.back() == '\n') body.pop_back();
        std::size_t start = 0;
        while (true) {
            const auto end = body.find('\n', start);
            out += "  " + body.substr(start, end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const auto& m : messages) out += "Message\n  " + m + "\n";
    return out;
}

std::string statistics_text(const std::optional<PublishedModel>& model, const Statistics& st) {
    std::string out;
    if (model && st.standard_errors_asked) out += standard_errors_text(*model);
    if (st.forecast) out += forecast_text(*st.forecast);
    if (st.linearity) out += linearity_text(*st.linearity);
    if (st.asked) out += format("Statistics seed\n  %llu\n", static_cast<unsigned long long>(st.seed));
    return out;
}

}  // namespace

std::string model_json(const PublishedModel& m) {
    std::vector<std::string> rows;
    for (const auto& row : m.coefficients) rows.push_back(json::array(row));
    const CoefficientInference& inf = m.inference;
    return json::Object()
        .add("bounds", json::array(m.bounds))
        .add("thresholds", json::array(m.thresholds))
        .add("order", json::number(m.order))
        .add("regime_counts", json::array(m.regime_counts))
        .add("coefficients", json::array(rows))
        .add("residual_variance", json::number(m.residual_variance))
        .add("aic", json::number(m.aic))
        .add("naic", json::number(m.naic))
        .add("mse", json::number(m.mse))
        .add("ljung_box", json::number(m.ljung_box))
        .add("fitness", json::number(m.fitness))
        .add("regime_variance", json::array(m.regime_variance))
        .add("r_square", json::array(m.r_square))
        .add("degrees_of_freedom", json::number(inf.degrees_of_freedom))
        .add("standard_errors", table_json(inf.standard_errors))
        .add("t_values", table_json(inf.t_values))
        .add("p_values", table_json(inf.p_values))
        .add("joint_degrees_of_freedom", json::number(inf.joint_degrees_of_freedom))
        .add("threshold_standard_errors", optional_array(inf.threshold_standard_errors))
        .add("standard_errors_joint", table_json(inf.standard_errors_joint))
        .add("standard_errors_note", json::string(kStandardErrorsNote))
        .str(2);
}

std::string json_report(const RunReport& r) {
    const Statistics& st = r.statistics;
    std::vector<std::string> encoded;
    for (const auto& m : r.messages) encoded.push_back(json::string(m));
    json::Object o;
    o.add("settings", settings_json(r.settings));
    o.add("seed", r.seed ? std::to_string(*r.seed) : "null");
    o.add("texts", texts_json(r.texts));
    o.add("series_variance", json::number(r.series_variance));
    o.add("fitness", json::number(r.fitness));
    o.add("best_fitness", r.best_fitness ? json::number(*r.best_fitness) : "null");
    o.add("candidates", r.candidates ? std::to_string(*r.candidates) : "null");
    o.add("model", r.model ? model_json(*r.model) : "null");
    if (st.asked) o.add("statistics_seed", std::to_string(st.seed));
    if (st.forecast_asked) o.add("forecast", st.forecast ? forecast_json(*st.forecast) : "null");
    if (st.linearity_asked) o.add("linearity", st.linearity ? linearity_json(*st.linearity) : "null");
    o.add("messages", json::array(encoded));
    return o.str() + "\n";
}

std::string text_report(const RunReport& r) {
    return texts_report(r.texts, r.seed, r.messages) + statistics_text(r.model, r.statistics);
}

const char* linearity_failure_message(LinearityFailure f) {
    switch (f) {
        case LinearityFailure::NoLinearFit:
            return "Linearity test: the linear autoregression is singular at every order.";
        case LinearityFailure::NoCandidate:
            return "Linearity test: no candidate threshold gave a two-regime fit.";
        case LinearityFailure::None:
            break;
    }
    return nullptr;
}

}  // namespace gorva
