#include "cli/batch.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "model/forecast.hpp"
#include "model/linearity.hpp"

namespace gorva::batch {

namespace {

enum class Parsed { Ok, NotANumber, OutOfRange };

Parsed parse_integer(const std::string& text, long long& out) {
    if (text.empty()) return Parsed::NotANumber;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return Parsed::NotANumber;
    return errno == ERANGE ? Parsed::OutOfRange : Parsed::Ok;
}

Parsed parse_int(const std::string& text, long long& out) {
    const Parsed p = parse_integer(text, out);
    if (p == Parsed::Ok && (out < INT32_MIN || out > INT32_MAX)) return Parsed::OutOfRange;
    return p;
}

Parsed parse_real(const std::string& text, double& out) {
    if (text.empty()) return Parsed::NotANumber;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    if (*end != '\0') return Parsed::NotANumber;
    // Too large for a double; a value too small for one reads as 0 or a subnormal, which is kept.
    if (errno == ERANGE && std::isinf(out)) return Parsed::OutOfRange;
    return std::isfinite(out) ? Parsed::Ok : Parsed::NotANumber;  // "inf", "nan"
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// An integer option value within lo..hi.
bool parse_bounded(const std::string& option, const std::string& text, int lo, int hi, int& out, std::string& error) {
    long long v = 0;
    const Parsed parsed = parse_int(text, v);
    if (parsed == Parsed::NotANumber) {
        error = option + ": \"" + text + "\" is not an integer";
        return false;
    }
    if (parsed == Parsed::OutOfRange || v < lo || v > hi) {
        error = option + ": " + text + " is outside the allowed range " + std::to_string(lo) + " to " +
                std::to_string(hi);
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// Checks one value of a numeric field; returns an empty string or the reason.
template <class Record>
std::string check_value(const Field<Record>& f, std::string_view name, const std::string& text, double& value) {
    const bool integral = f.kind != FieldKind::Real;
    long long i = 0;
    const Parsed p = integral ? parse_int(text, i) : parse_real(text, value);
    if (p == Parsed::OutOfRange) return std::string(name) + ": " + in_quotes(text) + " is out of range";
    if (p != Parsed::Ok) return std::string(name) + ": " + in_quotes(text) + " is not " + (integral ? "an integer" : "a number");
    if (integral) value = static_cast<double>(i);
    if (f.valid && !f.valid->contains(value))
        return std::string(name) + ": " + text + " is outside the allowed range " +
               describe_range(*f.valid, f.kind == FieldKind::Real ? FieldKind::Real : FieldKind::Int);
    return {};
}

// The values given for each setting, all of them in argument order; the last one counts.
using GivenValues = std::map<std::string, std::vector<std::string>, std::less<>>;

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

// The names --set takes: those of the settings table, with the three threshold fields as the one
// name user_thresholds; the table's own names for them are internal.
bool known_setting(std::string_view name) {
    if (name == "user_thresholds") return true;
    if (name.find('[') != std::string_view::npos) return false;
    return find_model_field(name) || find_ga_field(name);
}

}  // namespace

std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // A command-line run starts as a run before either dialog was closed; the counters are then
    // set so that the run keeps the overrides.
    o.settings.apply_first_run_rule();
    o.settings.model_set = o.settings.ga_set = 1;

    GivenValues given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--exhaustive") {
            given["select_model"].push_back(std::to_string(static_cast<int>(ModelSelection::Exhaustive)));
        } else if (a == "--standard-errors") {
            o.standard_errors = true;
        } else if (a == "--linearity-test") {
            int B = kDefaultLinearityReplications;
            // The count is optional: a following word that is no option is taken as B.
            if (i + 1 < args.size() && !args[i + 1].starts_with("--") &&
                !parse_bounded(a, args[++i], 1, 100000, B, error))
                return std::nullopt;
            o.linearity_replications = B;
        } else if (a == "--select-delay") {
            if (i + 1 == args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            const Range delays = *find_model_field("delay")->valid;
            int D = 0;
            if (!parse_bounded(a, args[++i], static_cast<int>(delays.lo), static_cast<int>(delays.hi), D, error))
                return std::nullopt;
            o.select_delay = D;
        } else if (a == "--forecast" || a == "--forecast-paths") {
            if (i + 1 == args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            const bool horizon = a == "--forecast";
            int value = 0;
            if (!parse_bounded(a, args[++i], 1, horizon ? kMaxForecastHorizon : 1000000, value, error))
                return std::nullopt;
            (horizon ? o.forecast_horizon : o.forecast_paths) = value;
        } else if (a == "--xlsx") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                error = "--xlsx needs a file name";
                return std::nullopt;
            }
            o.xlsx = args[++i];
        } else if (a == "--plain") {
            o.plain = true;
        } else if (a == "--charts") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                error = "--charts needs a folder";
                return std::nullopt;
            }
            o.charts_dir = args[++i];
        } else if (a == "--seed" || a == "--set" || a == "--workdir") {
            if (i + 1 == args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            const std::string& v = args[++i];
            if (a == "--workdir") {
                if (v.empty()) {
                    error = "--workdir needs a folder";
                    return std::nullopt;
                }
                o.work_dir = v;
            } else if (a == "--seed") {
                long long seed = 0;
                const Parsed p = parse_integer(v, seed);
                if (p != Parsed::Ok) {
                    error = "--seed: " + in_quotes(v) + (p == Parsed::OutOfRange ? " is out of range" : " is not an integer");
                    return std::nullopt;
                }
                o.seed = seed;
            } else {
                const auto eq = v.find('=');
                if (eq == std::string::npos || eq == 0) {
                    error = "--set takes NAME=VALUE, not " + in_quotes(v);
                    return std::nullopt;
                }
                std::string name = v.substr(0, eq);
                if (!known_setting(name)) {
                    error = "unknown setting " + in_quotes(name);
                    return std::nullopt;
                }
                given[name].push_back(v.substr(eq + 1));
            }
        } else {
            error = "unknown argument " + in_quotes(a);
            return std::nullopt;
        }
    }
    if (o.forecast_paths && !o.forecast_horizon) {
        error = "--forecast-paths needs --forecast";
        return std::nullopt;
    }
    std::size_t thresholds_given = 0;
    if (!apply(model_fields(), given, o.settings.model, thresholds_given, error)) return std::nullopt;
    if (!apply(input_fields(), given, o.settings.model, thresholds_given, error)) return std::nullopt;
    if (!apply(ga_fields(), given, o.settings.ga, thresholds_given, error)) return std::nullopt;

    // Judged on the final values, whatever the order of the arguments. Only the user-threshold road
    // reads the thresholds, and only for a count of 1 to 3; the run itself refuses other counts.
    const ModelParameters& m = o.settings.model;
    if (m.select_model == 0 && m.n_thresholds >= 1 && m.n_thresholds <= 3 &&
        thresholds_given < static_cast<std::size_t>(m.n_thresholds)) {
        error = "user_thresholds: n_thresholds=" + std::to_string(m.n_thresholds) + " needs " +
                std::to_string(m.n_thresholds) + (m.n_thresholds == 1 ? " value, " : " values, ") +
                std::to_string(thresholds_given) + " given";
        return std::nullopt;
    }
    return o;
}

}  // namespace gorva::batch
