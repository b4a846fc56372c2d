#include "cli/batch.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/error.hpp"
#include "numeric/fatal.hpp"
#include "numeric/format.hpp"
#include "report/run_report.hpp"
#include "report/xlsx.hpp"
#include "run/estimation.hpp"
#include "run/model_selection.hpp"
#include "run/model_statistics.hpp"
#include "run/regime_tests.hpp"

namespace gorva::batch {

const char* const kUsage =
    "Usage: gorva-batch [--set NAME=VALUE]... [--seed N] [--exhaustive] [--workdir DIR] [--json] [--plain]\n"
    "                   [--standard-errors] [--forecast H [--forecast-paths M]]\n"
    "                   [--linearity-test [B]] [--robust] [--model-selection] [--regime-tests [B]]\n"
    "                   [--select-regimes] [--select-delay D]\n"
    "                   [--xlsx FILE] [--charts DIR]\n"
    "                   [--help] [--version]\n"
    "\n"
    "Runs one estimation in the working directory, as the OK button of the desktop program does,\n"
    "and writes the same files (Residuals.txt or Gorva/Output/Residuals.txt, Output.xls,\n"
    "Predictions.txt). Settings start from the first-run values.\n"
    "\n"
    "  --set NAME=VALUE  change one setting: n_observations, max_regimes, max_ar_order, delay,\n"
    "                    min_obs, course_file, select_model, n_thresholds, user_thresholds (up to\n"
    "                    three reals, comma separated), constant_option, n_autocorrelations,\n"
    "                    n_predictions, p_crossover, p_mutation, p_selection, n_iterations,\n"
    "                    n_chromosomes, adjusting_constant, print_flag, criterion, fitness_kind;\n"
    "                    for a table (a CSV file with a header line): column (a name or a number)\n"
    "                    and start (the first value used: a number or a date of its date column);\n"
    "                    threshold_variable: lag (x[t-d], the default), difference\n"
    "                    (x[t-d] - x[t-d-1]) or column:NAME (w[t-d], another column of the table)\n"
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
    "  --robust          heteroskedasticity-consistent (HC3) standard errors beside the classical\n"
    "                    ones; the linearity test then uses the HC3 Wald statistic with a wild\n"
    "                    bootstrap (Rademacher weights, regressors fixed)\n"
    "  --model-selection  a table per regime count (each at its exact optimum, found as the\n"
    "                    exhaustive search finds it) and order: SSR, the AIC and fitness above,\n"
    "                    and AIC, BIC and HQ counting every threshold as a parameter\n"
    "  --regime-tests [B]  test m against m + 1 regimes for m = 1 up to max_regimes - 1: sup F\n"
    "                    at the exact optimum of each, p-value from B (1 to 100000, default 199)\n"
    "                    bootstrap series under the fitted m-regime model\n"
    "  --select-regimes  publish the exhaustive search's optimum with the regime count the\n"
    "                    regime tests choose at 5 % (the first m not rejected against m + 1)\n"
    "  --select-delay D  run the chosen road for every delay 1 to D (at most 10), each on the rows\n"
    "                    the largest delay allows, and publish the best (highest fitness, the lower\n"
    "                    delay among equals) fitted again at its delay as a run with that delay\n"
    "  --xlsx FILE       write the model as a spreadsheet: sheets Fit, Held out, Coefficients,\n"
    "                    Summary and, with --forecast, Forecast\n"
    "  --charts DIR      draw every chart of the model (those of the desktop program's charts\n"
    "                    window) into the folder DIR as PNG and SVG, named after its tab:\n"
    "                    series, regimes, coefficients, autocorrelations,\n"
    "                    squared-autocorrelations, qq-plot, histogram (.png, .svg); with\n"
    "                    --forecast the series chart shows the fan; no display needed\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "\n"
    "The forecast and the linearity test draw from the search's seed, else from --seed, else from\n"
    "the clock; the seed used is printed.\n"
    "The first SIGINT (Ctrl-C) or SIGTERM ends the search after the current generation and\n"
    "reports the best model found so far (a forecast stops after the current step, the linearity\n"
    "test after the current replication); a second one ends the program at once.\n"
    "\n"
    "Exit codes: 0 done, 1 allocation failure, 2 bad arguments, 3 run error, 4 the run finished but a\n"
    "result file, a chart or standard output could not be written, 5 no model could be fitted (no file\n"
    "touched), 130 stopped by a signal.\n";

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
    // No SA_RESTART: a read that waits (a course file that is an empty pipe) ends at the signal.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed standard output is a failed write (EPIPE, exit 4), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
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


// The exit code and the lines on standard error of an error that ended the run, in one place.
int report_error(const ErrorReport& e) {
    switch (e.kind) {
        case ErrorKind::OutOfMemory: {
            const std::string lines = fatal_error_lines(e.text);
            std::fwrite(lines.data(), 1, lines.size(), stderr);
            return kExitAllocation;
        }
        case ErrorKind::BadSetting:
            std::fprintf(stderr, "gorva-batch: %s\n", e.text.c_str());
            return kExitUsage;
        case ErrorKind::Internal:
            std::fprintf(stderr, "gorva-batch: internal error: %s\n", e.text.c_str());
            return kExitRunError;
        case ErrorKind::Cancelled:
            std::fputs("gorva-batch: stopped by a signal; no file was touched\n", stderr);
            return kExitStopped;
        case ErrorKind::Input:
        case ErrorKind::Run:
        case ErrorKind::File:
            break;
    }
    std::fputs(e.text.c_str(), stderr);
    if (e.text.empty() || e.text.back() != '\n') std::fputs("\n", stderr);
    return kExitRunError;
}

int run_batch(const Options& options, const RunFunction& run, const ChartWriter& charts) {
    const bool exhaustive = model_selection_of(options.settings.model) == ModelSelection::Exhaustive;
    BatchToolkit toolkit(isatty(STDERR_FILENO) != 0, exhaustive ? "Candidate" : "Generation");
    Context ctx;
    ctx.settings = options.settings;
    ctx.toolkit = &toolkit;
    ctx.plain_path = options.plain;
    ctx.select_delay_up_to = options.select_delay.value_or(0);
    if (options.select_regimes)
        ctx.select_regimes_replications = options.regime_test_replications.value_or(kDefaultRegimeTestReplications);
    if (!options.work_dir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.work_dir, ec)) {
            std::fprintf(stderr, "gorva-batch: --workdir: %s is not a folder\n", options.work_dir.c_str());
            return kExitUsage;
        }
        ctx.work_dir = options.work_dir;
    }
    if (!options.charts_dir.empty()) {
        std::error_code ec;
        if (!charts) {
            std::fputs("gorva-batch: --charts: this program was built without the charts\n", stderr);
            return kExitUsage;
        }
        if (!std::filesystem::is_directory(options.charts_dir, ec)) {
            std::fprintf(stderr, "gorva-batch: --charts: %s is not a folder\n", options.charts_dir.c_str());
            return kExitUsage;
        }
    }
    if (options.seed) {
        const std::int64_t seed = *options.seed;
        ctx.clock = [seed] { return seed; };
    }

    const RunOutcome outcome = [&] {
        // The progress line ends before anything else is written, also after an error.
        struct EndProgress {
            BatchToolkit& t;
            ~EndProgress() { t.end_progress(); }
        } end_progress{toolkit};
        return run(ctx);
    }();

    std::string out;
    // Output.xls that cannot be opened: the line of the reference, on standard output before the
    // texts; on standard error when standard output carries JSON.
    if (outcome.output_xls_unopened) {
        if (options.json)
            std::fputs("File could not be opened\n", stderr);
        else
            out += "File could not be opened\n";
    }
    if (outcome.file_failure) {
        if (outcome.files_mixed) {
            std::string replaced;
            for (const auto& f : outcome.files)
                if (f.written) replaced += " " + f.path.filename().string();
            std::fprintf(stderr, "gorva-batch: result files partly replaced (new:%s), the others are kept: %s\n",
                         replaced.c_str(), outcome.file_failure->c_str());
        } else {
            std::fprintf(stderr, "gorva-batch: result files not written, the previous ones are kept: %s\n",
                         outcome.file_failure->c_str());
        }
    }
    if (!outcome.model && !stop_signalled)
        std::fprintf(stderr, "gorva-batch: no model: %s; no result file was touched\n",
                     outcome.no_model_reason.value_or("no model could be fitted").c_str());

    RunReport report;
    report.settings = outcome.plan.settings;
    report.seed = outcome.seed;
    report.texts = ctx.texts;
    report.series_variance = outcome.series_variance;
    report.fitness = outcome.fitness;
    report.best_fitness = outcome.best_fitness;
    report.candidates = outcome.candidates;
    report.model = outcome.model;
    if (report.model && options.standard_errors)
        report.model->inference.threshold_intervals = threshold_intervals_published(*report.model);
    if (report.model && options.robust) report.model->inference.robust = hc3_standard_errors_published(*report.model);
    for (const DelayScore& d : outcome.delays) report.delays.push_back({d.delay, d.fitness, d.first_t, d.rows});
    report.files = outcome.files;

    // The statistics asked for, from a generator of their own.
    Statistics& st = report.statistics;
    st.asked = options.forecast_horizon || options.linearity_replications;
    st.model_selection_asked = options.model_selection;
    st.regime_tests_asked = options.select_regimes || options.regime_test_replications.has_value();
    st.asked = st.asked || st.regime_tests_asked;
    st.seed = statistics_seed(outcome.seed, options.seed ? *options.seed : ctx.clock());
    st.forecast_asked = options.forecast_horizon.has_value();
    st.linearity_asked = options.linearity_replications.has_value();
    st.standard_errors_asked = options.standard_errors;
    if (st.asked && !outcome.model) toolkit.messages.emplace_back("No model was published: no forecast or test.");
    // Progress on a terminal; a stop signal cancels the forecast and the test too.
    const auto progress_line = [show = isatty(STDERR_FILENO) != 0](const char* what) {
        return [show, what](int done, int total) {
            if (show) {
                std::fprintf(stderr, "\r%s %d of %d", what, done, total);
                if (done == total || stop_signalled) std::fputs("\n", stderr);
                std::fflush(stderr);
            }
            return stop_signalled == 0;
        };
    };
    if (outcome.model && options.forecast_horizon)
        st.forecast = forecast_published(*outcome.model, *options.forecast_horizon,
                                         options.forecast_paths.value_or(kDefaultForecastPaths), st.seed,
                                         progress_line("Forecast: step"));
    if (outcome.model && options.linearity_replications) {
        const auto progress = progress_line("Linearity test: replication");
        const LinearityTest test =
            options.robust ? robust_linearity_test_published(*outcome.model, *options.linearity_replications, st.seed, progress)
                           : linearity_test_published(*outcome.model, *options.linearity_replications, st.seed,
                                                      ctx.plain_path, progress);
        if (const char* failure = linearity_failure_message(test.failure))
            toolkit.messages.emplace_back(failure);
        else
            st.linearity = test;
    }
    if (outcome.regime_tests)
        st.regime_tests = outcome.regime_tests;
    else if (outcome.model && options.regime_test_replications)
        st.regime_tests = regime_tests(*outcome.model, *options.regime_test_replications, st.seed, false,
                                       [&](int m, int done, int total) {
                                           const std::string what = format("Regime test %d v %d: replication", m, m + 1);
                                           return progress_line(what.c_str())(done, total);
                                       });
    if (outcome.model && options.model_selection)
        st.model_selection = model_selection(*outcome.model, [] { return stop_signalled != 0; });
    // The spreadsheet of the model, with the forecast when one was made.
    bool xlsx_failed = false;
    if (options.xlsx && !outcome.model) toolkit.messages.emplace_back("No model was published: no spreadsheet.");
    if (options.xlsx && outcome.model) {
        if (const auto failure = write_spreadsheet(*outcome.model, st.forecast, *options.xlsx)) {
            std::fprintf(stderr, "gorva-batch: spreadsheet not written: %s\n", failure->c_str());
            xlsx_failed = true;
        }
    }
    bool charts_failed = false;
    if (!options.charts_dir.empty()) {
        if (!outcome.model) {
            toolkit.messages.emplace_back("No model was published: no charts.");
        } else if (const auto failure = charts(*outcome.model, options.charts_dir,
                                               st.forecast ? &*st.forecast : nullptr)) {
            std::fprintf(stderr, "gorva-batch: %s\n", failure->c_str());
            charts_failed = true;
        }
    }
    report.messages = toolkit.messages;

    out += options.json ? json_report(report) : text_report(report);
    int result = kExitDone;
    if (!outcome.model) result = kExitNoModel;
    if (outcome.output_xls_unopened || outcome.file_failure || xlsx_failed || charts_failed) result = kExitFiles;
    const int code = write_stdout(out, result);
    if (stop_signalled) {
        std::fputs("gorva-batch: stopped by a signal", stderr);
        if (outcome.searched) std::fprintf(stderr, " after generation %s", ctx.texts.iteration_text.c_str());
        std::fputs("\n", stderr);
        // A failure to write says more than the stop.
        return code == kExitDone || code == kExitNoModel ? kExitStopped : code;
    }
    return code;
}

}  // namespace

int main(const std::vector<std::string>& args, const RunFunction& run, const ChartWriter& charts) {
    // Before anything else: a stop signal in the first moments is a stop like any other.
    install_stop_handlers();
    try {
        std::string error;
        const auto options = parse_arguments(args, error);
        if (!options) {
            std::fprintf(stderr, "gorva-batch: %s\n%s", error.c_str(), kUsage);
            return kExitUsage;
        }
        if (options->help) return write_stdout(kUsage, kExitDone);
        if (options->version) return write_stdout("gorva-batch " GORVA_VERSION "\n", kExitDone);
        return run_batch(*options, run, charts);
    } catch (...) {
        return report_error(describe_current_error());
    }
}

}  // namespace gorva::batch
