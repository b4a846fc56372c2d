#include "cli/batch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <map>

#include "cli/json.hpp"
#include "base/error.hpp"
#include "run/estimation.hpp"

namespace gorva::batch {

const char* const kUsage =
    "Usage: gorva-batch [--set NAME=VALUE]... [--seed N] [--exhaustive] [--workdir DIR] [--json] [--plain]\n"
    "                   [--help]\n"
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
    "  --exhaustive      score every model with at most two thresholds instead of the genetic\n"
    "                    search (the same as --set select_model=2)\n"
    "  --workdir DIR     read the course file and write the result files in DIR (default: here)\n"
    "  --json            print one JSON object instead of the texts\n"
    "  --plain           search on the plain path (every fit from scratch, no cache): slower, the\n"
    "                    reference that the default fast path equals to the last bit\n"
    "  --help            print this text\n"
    "\n"
    "Exit codes: 0 done, 1 allocation failure, 2 bad arguments, 3 run error, 4 the run finished but a\n"
    "result file or standard output could not be written.\n";

namespace {

bool parse_integer(const std::string& text, long long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool parse_int(const std::string& text, long long& out) {
    return parse_integer(text, out) && out >= INT32_MIN && out <= INT32_MAX;
}

bool parse_real(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out);
}

// Checks one value of a numeric field; returns an empty string or the reason.
template <class Record>
std::string check_value(const Field<Record>& f, const std::string& text, double& value) {
    const bool integral = f.kind != FieldKind::Real;
    long long i = 0;
    if (integral ? !parse_int(text, i) : !parse_real(text, value))
        return std::string(f.name) + ": \"" + text + "\" is not " + (integral ? "an integer" : "a number");
    if (integral) value = static_cast<double>(i);
    if (f.valid && !f.valid->contains(value))
        return std::string(f.name) + ": " + text + " is outside the allowed range " +
               describe_range(*f.valid, f.kind == FieldKind::Real ? FieldKind::Real : FieldKind::Int);
    return {};
}

// Applies the collected values to one record, in the order its dialog reads its fields.
template <class Record>
bool apply(std::span<const Field<Record>> fields, std::map<std::string, std::string>& values, Record& record,
           std::string& error) {
    for (const auto& f : fields) {
        const auto it = values.find(std::string(f.name));
        if (it == values.end()) continue;
        if constexpr (std::is_same_v<Record, ModelParameters>) {
            if (f.kind == FieldKind::Text) {
                record.course_file = it->second;
                values.erase(it);
                continue;
            }
        }
        double value = 0.0;
        error = check_value(f, it->second, value);
        if (!error.empty()) return false;
        f.set(record, value);
        values.erase(it);
    }
    return true;
}

}  // namespace

std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // A command-line run starts as a run before either dialog was closed; the counters are then
    // set so that the run keeps the overrides.
    o.settings.apply_first_run_rule();
    o.settings.model_set = o.settings.ga_set = 1;

    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--exhaustive") {
            values["select_model"] = std::to_string(static_cast<int>(ModelSelection::Exhaustive));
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
                if (!parse_integer(v, seed)) {
                    error = "--seed: \"" + v + "\" is not an integer";
                    return std::nullopt;
                }
                o.seed = seed;
            } else {
                const auto eq = v.find('=');
                if (eq == std::string::npos || eq == 0) {
                    error = "--set takes NAME=VALUE, not \"" + v + "\"";
                    return std::nullopt;
                }
                std::string name = v.substr(0, eq), value = v.substr(eq + 1);
                if (name == "user_thresholds") {
                    // Up to three reals, comma separated, into the three threshold fields.
                    std::vector<std::string> parts;
                    std::size_t start = 0;
                    while (true) {
                        const auto comma = value.find(',', start);
                        parts.push_back(value.substr(start, comma - start));
                        if (comma == std::string::npos) break;
                        start = comma + 1;
                    }
                    if (parts.size() > 3) {
                        error = "user_thresholds: at most three values";
                        return std::nullopt;
                    }
                    for (std::size_t j = 0; j < 3; ++j)
                        values["user_thresholds[" + std::to_string(j) + "]"] = j < parts.size() ? parts[j] : "0";
                    continue;
                }
                if (!find_model_field(name) && !find_ga_field(name)) {
                    error = "unknown setting \"" + name + "\"";
                    return std::nullopt;
                }
                values[name] = value;
            }
        } else {
            error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (!apply(model_fields(), values, o.settings.model, error)) return std::nullopt;
    if (!apply(ga_fields(), values, o.settings.ga, error)) return std::nullopt;
    return o;
}

namespace {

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

std::string model_json(const PublishedModel& m) {
    std::vector<std::string> rows;
    for (const auto& row : m.coefficients) rows.push_back(json::array(row));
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
        .str(2);
}

// The texts under the labels of the main window, indented below them.
void print_texts(const ResultTexts& t, const RunOutcome& outcome, const std::vector<std::string>& messages) {
    if (outcome.seed) std::printf("Seed\n  %lld\n", static_cast<long long>(*outcome.seed));
    std::string_view last_label;
    for (const auto& f : result_text_fields()) {
        std::string body = f.get(t);
        if (body.empty()) continue;
        if (f.label != last_label) std::printf("%.*s\n", static_cast<int>(f.label.size()), f.label.data());
        last_label = f.label;
        while (!body.empty() && body.back() == '\n') body.pop_back();
        std::size_t start = 0;
        while (true) {
            const auto end = body.find('\n', start);
            std::printf("  %s\n", body.substr(start, end - start).c_str());
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const auto& m : messages) std::printf("Message\n  %s\n", m.c_str());
}

}  // namespace

int main(const std::vector<std::string>& args) {
    std::string error;
    const auto options = parse_arguments(args, error);
    if (!options) {
        std::fprintf(stderr, "gorva-batch: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }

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

    // Output.xls that cannot be opened: the line of the reference, on standard error when standard
    // output carries JSON.
    if (outcome.output_xls_unopened) {
        std::fputs("File could not be opened\n", options->json ? stderr : stdout);
        std::fflush(options->json ? stderr : stdout);
    }
    if (outcome.file_failure)
        std::fprintf(stderr, "gorva-batch: result files not written, the previous ones are kept: %s\n",
                     outcome.file_failure->c_str());

    if (options->json) {
        std::vector<std::string> messages;
        for (const auto& m : toolkit.messages) messages.push_back(json::string(m));
        json::Object o;
        o.add("settings", settings_json(ctx.settings));
        o.add("seed", outcome.seed ? std::to_string(*outcome.seed) : "null");
        o.add("texts", texts_json(ctx.texts));
        o.add("series_variance", json::number(outcome.series_variance));
        o.add("fitness", json::number(outcome.fitness));
        o.add("best_fitness", outcome.best_fitness ? json::number(*outcome.best_fitness) : "null");
        o.add("candidates", outcome.candidates ? std::to_string(*outcome.candidates) : "null");
        o.add("model", outcome.model ? model_json(*outcome.model) : "null");
        o.add("messages", json::array(messages));
        std::printf("%s\n", o.str().c_str());
    } else {
        print_texts(ctx.texts, outcome, toolkit.messages);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gorva-batch: standard output could not be written: %s\n", std::strerror(errno));
        return kExitFiles;
    }
    return outcome.output_xls_unopened || outcome.file_failure ? kExitFiles : kExitDone;
}

}  // namespace gorva::batch
