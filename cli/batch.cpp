#include "cli/batch.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "cli/json.hpp"
#include "numeric/format.hpp"
#include "report/statistics_texts.hpp"
#include "base/error.hpp"
#include "run/estimation.hpp"
#include "run/inference.hpp"

namespace gorva::batch {

const char* const kUsage =
    "Usage: gorva-batch [--set NAME=VALUE]... [--seed N] [--exhaustive] [--workdir DIR] [--json] [--plain]\n"
    "                   [--standard-errors] [--forecast H [--forecast-paths M]]\n"
    "                   [--linearity-test [B]] [--help]\n"
    "\n"
    "Runs one estimation in the working directory, as the OK button of the desktop program does,\n"
    "and writes the same files (Residuals.txt or Gorva/Output/Residuals.txt, Output.xls,\n"
    "Predictions.txt). Settings start from the first-run values.\n"
    "\n"
    "  --set NAME=VALUE  change one setting: n_observations, max_regimes, max_ar_order, delay,\n"
    "                    min_obs, course_file, select_model, n_thresholds, user_thresholds (up to\n"
    "                    three reals, comma separated), constant_option, n_autocorrelations,\n"
    "                    n_predictions, p_crossover, p_mutation, p_selection, n_iterations,\n"
    "                    n_chromosomes, adjusting_constant, print_flag, criterion, fitness_kind\n"
    "  --seed N          the clock reading that seeds the first generation (default: the clock)\n"
    "  --exhaustive      score every model with at most three thresholds instead of the genetic\n"
    "                    search (the same as --set select_model=2)\n"
    "  --workdir DIR     read the course file and write the result files in DIR (default: here)\n"
    "  --json            print one JSON object instead of the texts; the model's standard errors,\n"
    "                    t values and p-values are always in it\n"
    "  --plain           search on the plain path (every fit from scratch, no cache; the\n"
    "                    linearity test fits every candidate): slower, the reference that the\n"
    "                    default fast path equals to the last bit\n"
    "  --standard-errors print the standard errors, t values and p-values of the coefficients\n"
    "                    (conditional on the thresholds), the thresholds' standard errors and\n"
    "                    the coefficients' standard errors joint with the thresholds, and the\n"
    "                    thresholds' profile likelihood intervals\n"
    "  --forecast H      forecast the H (1 to 100) values after the last value read, with 80 %\n"
    "                    and 95 % intervals\n"
    "  --forecast-paths M  simulated paths of the forecast (1 to 1000000, default 2000)\n"
    "  --linearity-test [B]  test the linear autoregression against two regimes: sup F over\n"
    "                    thresholds, p-value from B (1 to 100000, default 499) bootstrap series\n"
    "  --help            print this text\n"
    "\n"
    "The forecast and the linearity test draw from the search's seed, else from --seed, else from\n"
    "the clock; the seed used is printed.\n"
    "The first SIGINT (Ctrl-C) or SIGTERM ends the search after the current generation and\n"
    "reports the best model found so far; a second one ends the program at once.\n"
    "\n"
    "Exit codes: 0 done, 1 allocation failure, 2 bad arguments, 3 run error, 4 the run finished but a\n"
    "result file or standard output could not be written, 130 stopped by a signal.\n";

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
                    // An empty name would only fail later as a file that cannot be opened.
                    if (text.empty()) {
                        error = std::string(f.name) + ": no course file given";
                        return false;
                    }
                    record.course_file = text;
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
        } else if (a == "--plain") {
            o.plain = true;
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

namespace {

// Set by the first SIGINT or SIGTERM; a signal handler can only reach a flag of this kind.
volatile std::sig_atomic_t stop_signalled = 0;

extern "C" void on_stop_signal(int) {
    if (stop_signalled) _exit(kExitStopped);  // the second signal ends the process at once
    stop_signalled = 1;
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

class BatchToolkit final : public Toolkit {
public:
    BatchToolkit(bool show_progress, const char* unit) : show_progress_(show_progress), unit_(unit) {}
    ~BatchToolkit() override { end_progress(); }

    void refresh(const ResultTexts&) override {}
    void message(std::string_view text) override { messages.emplace_back(text); }
    void progress(int done, int last) override {
        if (!show_progress_) return;
        std::fprintf(stderr, "\r%s %d of %d", unit_, done, last);
        std::fflush(stderr);
        shown_ = true;
    }
    bool stop_requested() override { return stop_signalled != 0; }
    void end_progress() {
        if (shown_) std::fputs("\n", stderr);
        shown_ = false;
    }

    std::vector<std::string> messages;

private:
    bool show_progress_;
    const char* unit_;  // what progress counts
    bool shown_ = false;
};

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

// [lower, upper] per threshold (null where none); null when not computed.
std::string intervals_json(const std::vector<std::optional<ThresholdInterval>>& intervals, bool computed) {
    if (!computed) return "null";
    std::vector<std::string> items;
    for (const auto& v : intervals)
        items.push_back(v ? json::array(std::vector<double>{v->lower, v->upper}) : "null");
    return json::array(items);
}

std::string table_json(const StatisticsTable& table) {
    std::vector<std::string> rows;
    for (const auto& row : table) rows.push_back(optional_array(row));
    return json::array(rows);
}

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
        .add("threshold_intervals",
             intervals_json(inf.threshold_intervals, inf.threshold_intervals.size() == m.thresholds.size() &&
                                                         !m.thresholds.empty()))
        .add("standard_errors_joint", table_json(inf.standard_errors_joint))
        .add("standard_errors_note", json::string(kStandardErrorsNote))
        .str(2);
}

std::string forecast_json(const Forecast& f) {
    std::vector<std::string> steps;
    for (const auto& s : f.steps)
        steps.push_back(json::Object()
                            .add("mean", json::number(s.mean))
                            .add("lower80", json::number(s.lower80))
                            .add("upper80", json::number(s.upper80))
                            .add("lower95", json::number(s.lower95))
                            .add("upper95", json::number(s.upper95))
                            .str(4));
    return json::Object()
        .add("origin", json::number(f.origin))
        .add("paths", json::number(f.paths))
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

// The texts under the labels of the main window, indented below them.
std::string texts_report(const ResultTexts& t, const RunOutcome& outcome, const std::vector<std::string>& messages) {
    std::string out;
    if (outcome.seed) out += "Seed\n  " + std::to_string(*outcome.seed) + "\n";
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

// The statistics a run was asked for, beside the reference's results.
struct Statistics {
    bool asked = false;
    std::uint64_t seed = 0;
    bool forecast_asked = false, linearity_asked = false, standard_errors_asked = false;
    std::optional<Forecast> forecast;
    std::optional<LinearityTest> linearity;
};

std::string statistics_text(const RunOutcome& outcome, const Statistics& st) {
    std::string out;
    if (outcome.model && st.standard_errors_asked) out += standard_errors_text(*outcome.model);
    if (st.forecast) out += forecast_text(*st.forecast);
    if (st.linearity) out += linearity_text(*st.linearity);
    if (st.asked) out += format("Statistics seed\n  %llu\n", static_cast<unsigned long long>(st.seed));
    return out;
}

std::string json_report(const Context& ctx, const RunOutcome& outcome, const std::vector<std::string>& messages,
                        const Statistics& st) {
    std::vector<std::string> encoded;
    for (const auto& m : messages) encoded.push_back(json::string(m));
    json::Object o;
    o.add("settings", settings_json(ctx.settings));
    o.add("seed", outcome.seed ? std::to_string(*outcome.seed) : "null");
    o.add("texts", texts_json(ctx.texts));
    o.add("series_variance", json::number(outcome.series_variance));
    o.add("fitness", json::number(outcome.fitness));
    o.add("best_fitness", outcome.best_fitness ? json::number(*outcome.best_fitness) : "null");
    o.add("candidates", outcome.candidates ? std::to_string(*outcome.candidates) : "null");
    o.add("model", outcome.model ? model_json(*outcome.model) : "null");
    if (st.asked) o.add("statistics_seed", std::to_string(st.seed));
    if (st.forecast_asked) o.add("forecast", st.forecast ? forecast_json(*st.forecast) : "null");
    if (st.linearity_asked) o.add("linearity", st.linearity ? linearity_json(*st.linearity) : "null");
    o.add("messages", json::array(encoded));
    return o.str() + "\n";
}

// Writes `text` to standard output and flushes it; a failure (a full disk, a closed pipe) is
// reported on standard error and gives kExitFiles.
int write_stdout(const std::string& text, int exit_code) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int write_error = errno;
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_code;
    const int error = errno != 0 ? errno : write_error;
    std::fprintf(stderr, "gorva-batch: standard output could not be written: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return kExitFiles;
}

}  // namespace

int main(const std::vector<std::string>& args) {
    std::string error;
    const auto options = parse_arguments(args, error);
    if (!options) {
        std::fprintf(stderr, "gorva-batch: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options->help) return write_stdout(kUsage, kExitDone);

    const bool exhaustive = model_selection_of(options->settings.model) == ModelSelection::Exhaustive;
    BatchToolkit toolkit(isatty(STDERR_FILENO) != 0, exhaustive ? "Candidate" : "Generation");
    Context ctx;
    ctx.settings = options->settings;
    ctx.toolkit = &toolkit;
    ctx.plain_path = options->plain;
    if (!options->work_dir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options->work_dir, ec)) {
            std::fprintf(stderr, "gorva-batch: --workdir: %s is not a folder\n", options->work_dir.c_str());
            return kExitUsage;
        }
        ctx.work_dir = options->work_dir;
    }
    if (options->seed) {
        const std::int64_t seed = *options->seed;
        ctx.clock = [seed] { return seed; };
    }

    install_stop_handlers();
    RunOutcome outcome;
    try {
        outcome = estimation_run(ctx);
    } catch (const RunError& e) {
        toolkit.end_progress();
        std::fputs(e.what(), stderr);
        const std::string_view text = e.what();
        if (text.empty() || text.back() != '\n') std::fputs("\n", stderr);
        return kExitRunError;
    }
    toolkit.end_progress();

    std::string report;
    // Output.xls that cannot be opened: the line of the reference, on standard output before the
    // texts; on standard error when standard output carries JSON.
    if (outcome.output_xls_unopened) {
        if (options->json)
            std::fputs("File could not be opened\n", stderr);
        else
            report += "File could not be opened\n";
    }
    if (outcome.file_failure)
        std::fprintf(stderr, "gorva-batch: result files not written, the previous ones are kept: %s\n",
                     outcome.file_failure->c_str());

    // The statistics asked for, from a generator of their own.
    Statistics st;
    st.asked = options->forecast_horizon || options->linearity_replications;
    st.seed = statistics_seed(outcome.seed, options->seed ? *options->seed : ctx.clock());
    st.forecast_asked = options->forecast_horizon.has_value();
    st.linearity_asked = options->linearity_replications.has_value();
    st.standard_errors_asked = options->standard_errors;
    if (outcome.model && options->standard_errors)
        outcome.model->inference.threshold_intervals = threshold_intervals_published(*outcome.model);
    const bool statistics = st.asked;
    const std::uint64_t seed = st.seed;
    if (statistics && !outcome.model) toolkit.messages.emplace_back("No model was published: no forecast or test.");
    if (outcome.model && options->forecast_horizon)
        st.forecast = forecast_published(*outcome.model, *options->forecast_horizon,
                                      options->forecast_paths.value_or(kDefaultForecastPaths), seed);
    if (outcome.model && options->linearity_replications) {
        const bool show = isatty(STDERR_FILENO) != 0;
        const LinearityTest test = linearity_test_published(
            *outcome.model, *options->linearity_replications, seed, ctx.plain_path, [show](int done, int total) {
                if (show) {
                    std::fprintf(stderr, "\rLinearity test: replication %d of %d", done, total);
                    if (done == total) std::fputs("\n", stderr);
                    std::fflush(stderr);
                }
                return stop_signalled == 0;  // a stop signal cancels the test too
            });
        if (test.failure == LinearityFailure::None)
            st.linearity = test;
        else
            toolkit.messages.emplace_back(test.failure == LinearityFailure::NoLinearFit
                                              ? "Linearity test: the linear autoregression is singular at every order."
                                              : "Linearity test: no candidate threshold gave a two-regime fit.");
    }

    report += options->json ? json_report(ctx, outcome, toolkit.messages, st)
                            : texts_report(ctx.texts, outcome, toolkit.messages) + statistics_text(outcome, st);
    const int code =
        write_stdout(report, outcome.output_xls_unopened || outcome.file_failure ? kExitFiles : kExitDone);
    if (stop_signalled) {
        std::fputs("gorva-batch: stopped by a signal", stderr);
        if (outcome.searched) std::fprintf(stderr, " after generation %s", ctx.texts.iteration_text.c_str());
        std::fputs("\n", stderr);
        // A failure to write says more than the stop.
        return code == kExitDone ? kExitStopped : code;
    }
    return code;
}

}  // namespace gorva::batch
