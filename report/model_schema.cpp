/*
 * Writes the published model as a JSON object by walking the member list of the schema header with
 * a visitor. For a stored member the visitor picks an encoder by the member's type; for a computed
 * one it calls the function named in the list, several of which are defined here. The order of the
 * list is the order of the keys. Helpers hand each other text that is already encoded, so nested
 * objects and nulls are inserted as they are.
 */
#include "report/model_schema.hpp"

#include "model/likelihood.hpp"
#include "model/residual_diagnostics.hpp"
#include "report/coefficient_labels.hpp"
#include "report/json.hpp"
#include "report/threshold_bootstrap_report.hpp"

namespace gorva::schema {

namespace {

std::string optional_number(const std::optional<double>& v) { return v ? json::number(*v) : "null"; }

// Absent values keep their place as null, so positions still match the coefficients or thresholds:
// 1.5 followed by nothing gives [1.5, null].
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

// json::array inserts strings unquoted, so plain text such as dates and labels has to be quoted
// and escaped first.
std::vector<std::string> quoted_all(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(json::string(t));
    return out;
}

// One value per estimation observation, null where the fit has none.
std::string fit_array(const PublishedModel& m, std::optional<double> (PublishedModel::*value)(int) const) {
    // The member function is passed in, so fitted values and residuals share one loop and both
    // arrays have n entries, index t being the same observation in each.
    std::vector<std::string> items;
    for (int t = 0; t < m.n(); ++t) items.push_back(optional_number((m.*value)(t)));
    return json::array(items);
}

// The JSON form of each kind of member the model's JSON object holds.
class JsonWriter {
public:
    // Keeps references to both arguments; the model and the object must outlive the visitor.
    JsonWriter(const PublishedModel& m, json::Object& o) : m_(m), o_(o) {}

    // The presence test has to come before the encoder: the one for the bootstrap paths reads an
    // optional without checking it. A null test means that the key is written for every model.
    void operator()(Computed c) {
        if (!c.present || c.present(m_)) o_.add(c.json, c.encode(m_));
    }

    // The check for a matching encode happens at compile time, and a type without one is passed
    // over silently. Giving a key to a member of a new type therefore also needs an encode
    // overload below.
    template <class T>
    void operator()(Entry e, const T& value) {
        // Members without a key (the settings, the values read, ...) have no JSON form here.
        if constexpr (requires(const JsonWriter& w) { w.encode(value); }) {
            // Some members have an encodable type but no key, such as the effective count; they
            // are kept out here.
            if (!e.json) return;
            // Only types with has_value get this test. An absent bootstrap leaves no key at all,
            // while absent robust errors go on to encode and are written as null.
            if constexpr (requires { value.has_value(); }) {
                if (!value && e.omitted_when_absent) return;
            }
            o_.add(e.json, encode(value));
        }
    }

private:
    std::string encode(double v) const { return json::number(v); }
    std::string encode(int v) const { return json::number(v); }
    std::string encode(const std::vector<double>& v) const { return json::array(v); }
    std::string encode(const std::vector<int>& v) const { return json::array(v); }
    std::string encode(const std::vector<std::string>& v) const { return json::array(quoted_all(v)); }
    std::string encode(const std::vector<std::vector<double>>& rows) const {
        std::vector<std::string> items;
        for (const auto& row : rows) items.push_back(json::array(row));
        return json::array(items);
    }
    std::string encode(const StatisticsTable& t) const { return table_json(t); }
    std::string encode(const std::vector<std::optional<double>>& v) const { return optional_array(v); }
    // [lower, upper] per threshold (null where none); null when not computed.
    std::string encode(const std::vector<std::optional<ThresholdInterval>>& intervals) const {
        // A list that does not match the thresholds counts as not computed, so an array written
        // here has one item per threshold. Two thresholds with an interval for the first alone
        // give [[1.5, 2.5], null].
        if (intervals.size() != m_.thresholds.size() || m_.thresholds.empty()) return "null";
        std::vector<std::string> items;
        for (const auto& v : intervals)
            items.push_back(v ? json::array(std::vector<double>{v->lower, v->upper}) : "null");
        return json::array(items);
    }
    // The tables reuse table_json, so a coefficient without a value is null at its own place in
    // the row.
    std::string encode(const std::optional<RobustStandardErrors>& r) const {
        if (!r) return "null";
        return json::Object()
            .add("covariance", json::string("HC3"))
            .add("standard_errors", table_json(r->standard_errors))
            .add("t_values", table_json(r->t_values))
            .add("p_values", table_json(r->p_values))
            .str(4);
    }
    std::string encode(const std::optional<ThresholdBootstrap>& b) const {
        return b ? threshold_bootstrap_json(*b) : "null";
    }

    // Needed beyond the computed values: the interval encoder compares its length with the model's
    // thresholds.
    const PublishedModel& m_;
    json::Object& o_;
};

}  // namespace

// The text is the same for each model; the unused parameter is there because Computed stores
// encoders of this one signature.
std::string standard_errors_note(const PublishedModel&) {
    return json::string(
        "standard_errors, t_values and p_values are conditional on the thresholds; threshold_standard_errors and "
        "standard_errors_joint come from the joint covariance of coefficients and thresholds");
}

std::string fitted_json(const PublishedModel& m) { return fit_array(m, &PublishedModel::fitted); }
std::string residuals_json(const PublishedModel& m) { return fit_array(m, &PublishedModel::residual); }

// The residual checks of the fitted rows; the model's own "ljung_box" is kept beside them.
// "degrees_of_freedom" is Ljung-Box's, lags - p.
std::string residual_checks_json(const PublishedModel& m) {
    const ResidualDiagnostics d = residual_diagnostics(m);
    return json::Object()
        .add("residuals", json::number(d.n))
        .add("lags", json::number(d.lags))
        .add("order", json::number(d.order))
        .add("degrees_of_freedom", json::number(d.ljung_box_degrees_of_freedom))
        .add("ljung_box", json::number(d.ljung_box))
        .add("ljung_box_p_value", json::number(d.ljung_box_p_value))
        .add("mcleod_li_degrees_of_freedom", json::number(d.degrees_of_freedom))
        .add("mcleod_li", json::number(d.mcleod_li))
        .add("mcleod_li_p_value", json::number(d.mcleod_li_p_value))
        .str(4);
}

// The Gaussian log-likelihood of the fitted rows and its criteria (model/likelihood.hpp).
std::string likelihood_json(const PublishedModel& m) {
    // The criteria stay inside this nested object, so its "aic" does not collide with the model's
    // own "aic" key, which is written from the stored value.
    const GaussianLikelihood l = gaussian_likelihood(m);
    return json::Object()
        .add("nobs", json::number(l.nobs))
        .add("df", json::number(l.df))
        .add("llf", json::number(l.llf))
        .add("aic", json::number(l.aic))
        .add("bic", json::number(l.bic))
        .add("hqic", json::number(l.hqic))
        .str(4);
}

// One row of coefficients is one regime, so the labels are built from the row count and the order.
std::string coefficient_names_json(const PublishedModel& m) {
    return json::array(quoted_all(coefficient_labels(static_cast<int>(m.coefficients.size()), m.order)));
}

// Requires a bootstrap in the model; the member list pairs this with has_threshold_bootstrap for
// that reason. The gorva:: prefix selects the function of the same name that takes the bootstrap
// itself.
std::string threshold_bootstrap_paths_json(const PublishedModel& m) {
    return gorva::threshold_bootstrap_paths_json(*m.inference.threshold_bootstrap);
}

bool has_threshold_bootstrap(const PublishedModel& m) { return m.inference.threshold_bootstrap.has_value(); }

// The object is filled through the visitor's reference during the walk, so it can be turned into
// text only afterwards. Indent 2 here goes with the indent 4 of the nested objects above.
std::string model_object_json(const PublishedModel& m) {
    json::Object o;
    members(m, JsonWriter(m, o));
    return o.str(2);
}

}  // namespace gorva::schema
