#include "base/setting_values.hpp"

#include "base/error.hpp"
#include "base/threshold_variable.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>

namespace gorva {

ParsedNumber parse_integer(const std::string& text, long long& out) {
    if (text.empty()) return ParsedNumber::NotANumber;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return ParsedNumber::NotANumber;
    return errno == ERANGE ? ParsedNumber::OutOfRange : ParsedNumber::Ok;
}

ParsedNumber parse_int(const std::string& text, long long& out) {
    const ParsedNumber p = parse_integer(text, out);
    if (p == ParsedNumber::Ok && (out < INT32_MIN || out > INT32_MAX)) return ParsedNumber::OutOfRange;
    return p;
}

ParsedNumber parse_real(const std::string& text, double& out) {
    if (text.empty()) return ParsedNumber::NotANumber;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    if (*end != '\0') return ParsedNumber::NotANumber;
    // Too large for a double; a value too small for one reads as 0 or a subnormal, which is kept.
    if (errno == ERANGE && std::isinf(out)) return ParsedNumber::OutOfRange;
    return std::isfinite(out) ? ParsedNumber::Ok : ParsedNumber::NotANumber;  // "inf", "nan"
}

namespace {

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Checks one value of a numeric field; returns an empty string or the reason.
template <class Record>
std::string check_value(const Field<Record>& f, std::string_view name, const std::string& text, double& value) {
    const bool integral = f.kind != FieldKind::Real;
    long long i = 0;
    const ParsedNumber p = integral ? parse_int(text, i) : parse_real(text, value);
    if (p == ParsedNumber::OutOfRange) return std::string(name) + ": " + in_quotes(text) + " is out of range";
    if (p != ParsedNumber::Ok)
        return std::string(name) + ": " + in_quotes(text) + " is not " + (integral ? "an integer" : "a number");
    if (integral) value = static_cast<double>(i);
    if (f.valid && !f.valid->contains(value))
        return std::string(name) + ": " + text + " is outside the allowed range " +
               describe_range(*f.valid, f.kind == FieldKind::Real ? FieldKind::Real : FieldKind::Int);
    return {};
}

std::vector<std::string> split_thresholds(const std::string& value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(',', start);
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Applies the given values to one record, in the order its dialog reads its fields, checking
// every value given, not only the one that counts. `thresholds_given` receives the number of
// values of the last user_thresholds.
template <class Record>
bool apply(std::span<const Field<Record>> fields, const GivenValues& given, Record& record, std::size_t& thresholds_given,
           std::string& error) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field<Record>& f = fields[k];
        // The three threshold fields are set together by the one name user_thresholds.
        const bool threshold_field = f.name.starts_with("user_thresholds[");
        if (threshold_field && !f.name.ends_with("[0]")) continue;
        const auto it = given.find(threshold_field ? std::string_view("user_thresholds") : f.name);
        if (it == given.end()) continue;
        for (const std::string& text : it->second) {
            if constexpr (std::is_same_v<Record, ModelParameters>) {
                if (f.kind == FieldKind::Text) {
                    // An empty name would only fail later as a file that cannot be opened; an
                    // empty column or start is the plain reading.
                    if (text.empty() && f.name == "course_file") {
                        error = std::string(f.name) + ": no course file given";
                        return false;
                    }
                    if (f.name == "threshold_variable" && !parse_threshold_variable(text)) {
                        error = "threshold_variable: lag, difference or column:NAME";
                        return false;
                    }
                    *model_text(record, f.name) = text;
                    continue;
                }
                if (threshold_field) {
                    const std::vector<std::string> parts = split_thresholds(text);
                    if (parts.size() > record.user_thresholds.size()) {
                        error = "user_thresholds: at most three values";
                        return false;
                    }
                    for (std::size_t j = 0; j < record.user_thresholds.size(); ++j) {
                        double value = 0.0;
                        if (j < parts.size()) {
                            error = check_value(fields[k + j], "user_thresholds", parts[j], value);
                            if (!error.empty()) return false;
                        }
                        record.user_thresholds[j] = value;
                    }
                    thresholds_given = parts.size();
                    continue;
                }
            }
            double value = 0.0;
            error = check_value(f, f.name, text, value);
            if (!error.empty()) return false;
            f.set(record, value);
        }
    }
    return true;
}

}  // namespace

bool known_setting(std::string_view name) {
    if (name == "user_thresholds") return true;
    if (name.find('[') != std::string_view::npos) return false;
    return find_model_field(name) || find_ga_field(name);
}

Settings first_run_settings() {
    Settings s;
    s.apply_first_run_rule();
    s.model_set = s.ga_set = 1;
    return s;
}

std::string apply_settings(const GivenValues& given, Settings& settings) {
    std::size_t thresholds_given = 0;
    std::string error;
    if (!apply(model_fields(), given, settings.model, thresholds_given, error)) return error;
    if (!apply(input_fields(), given, settings.model, thresholds_given, error)) return error;
    if (!apply(ga_fields(), given, settings.ga, thresholds_given, error)) return error;

    // Judged on the final values, whatever the order of the arguments. Only the user-threshold road
    // reads the thresholds, and only for a count of 1 to 3 (the run itself refuses other counts);
    // thresholds beyond the count would be dropped unseen, so they are refused as too few are.
    const ModelParameters& m = settings.model;
    if (m.select_model == 0 && m.n_thresholds >= 1 && m.n_thresholds <= 3 &&
        thresholds_given != static_cast<std::size_t>(m.n_thresholds))
        return "user_thresholds: n_thresholds=" + std::to_string(m.n_thresholds) + " needs " +
               std::to_string(m.n_thresholds) + (m.n_thresholds == 1 ? " value, " : " values, ") +
               std::to_string(thresholds_given) + " given";
    return {};
}

Settings settings_from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    GivenValues given;
    for (const auto& [name, text] : pairs) {
        if (!known_setting(name)) throw Error(ErrorKind::BadSetting, "unknown setting \"" + name + "\"");
        given[name].push_back(text);
    }
    Settings settings = first_run_settings();
    const std::string error = apply_settings(given, settings);
    if (!error.empty()) throw Error(ErrorKind::BadSetting, error);
    return settings;
}

}  // namespace gorva
