#include "cli/batch.hpp"

#include "base/setting_values.hpp"
#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/threshold_bootstrap.hpp"
#include "run/regime_tests.hpp"

namespace gorva::batch {

namespace {

using Parsed = ParsedNumber;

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

}  // namespace

std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // A command-line run starts as a run before either dialog was closed.
    o.settings = first_run_settings();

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
        } else if (a == "--robust") {
            o.robust = true;
        } else if (a == "--model-selection") {
            o.model_selection = true;
        } else if (a == "--evaluate") {
            o.evaluate = true;
        } else if (a == "--select-regimes") {
            o.select_regimes = true;
        } else if (a == "--regime-tests") {
            int B = kDefaultRegimeTestReplications;
            // The count is optional, as for --linearity-test.
            if (i + 1 < args.size() && !args[i + 1].starts_with("--") &&
                !parse_bounded(a, args[++i], 1, 100000, B, error))
                return std::nullopt;
            o.regime_test_replications = B;
        } else if (a == "--threshold-bootstrap") {
            int B = kDefaultThresholdBootstrapReplications;
            if (i + 1 < args.size() && !args[i + 1].starts_with("--") &&
                !parse_bounded(a, args[++i], kMinThresholdBootstrapReplications, kMaxThresholdBootstrapReplications,
                               B, error))
                return std::nullopt;
            o.threshold_bootstrap_replications = B;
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
        } else if (a == "--refine") {
            o.refine = true;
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
    if (o.select_regimes && o.select_delay) {
        error = "--select-regimes and --select-delay cannot be combined";
        return std::nullopt;
    }
    if (o.forecast_paths && !o.forecast_horizon) {
        error = "--forecast-paths needs --forecast";
        return std::nullopt;
    }
    error = apply_settings(given, o.settings);
    if (!error.empty()) return std::nullopt;
    return o;
}

}  // namespace gorva::batch
