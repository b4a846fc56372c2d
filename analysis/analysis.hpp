#pragma once

// One analysis of one series, the same for every face: a request (the settings, the input and
// what is asked) goes in; the run, the statistics asked for and the outputs written come back as
// one value, which the faces render (gorva-batch as text or JSON, Python as objects, R as lists).
// A face builds the request, passes an observer for progress, messages and Stop, and renders the
// analysis; it decides nothing about what is computed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/forecast.hpp"
#include "report/files.hpp"
#include "report/run_report.hpp"
#include "run/context.hpp"
#include "run/estimation.hpp"

namespace gorva {

// What is analysed: the course file of the settings (read in the working folder), or values
// handed over by a binding.
struct Input {
    std::optional<std::vector<double>> values;  // none: the settings' course file
    // With values: the other variable of a threshold variable "column:NAME", as many as `values`.
    std::vector<double> threshold_values;
    std::vector<std::string> dates;  // one per value, or none
    // With values: n_observations becomes the number of values less n_predictions, so the whole
    // series is used (a series outside the setting's range is refused with the range).
    bool whole_series = false;
};

// Draws every chart of a model into a folder (the forecast's fan when there is one); the reason
// when a file cannot be written.
using ChartWriter = std::function<std::optional<std::string>(const PublishedModel&, const std::string& dir,
                                                             const Forecast* forecast)>;

struct Request {
    Settings settings;
    Input input;
    std::filesystem::path work_dir;      // relative names are taken from here; empty: the current folder
    std::optional<std::int64_t> seed;    // the clock reading of the first generation; none: the clock
    bool plain = false;                  // the plain search path (the same results, slower)
    bool refine = false;                 // a local search over threshold sets after the search or the typed fit
    int select_delay_up_to = 0;          // above 0: the delay chosen among 1..D
    bool standard_errors = false;        // with the thresholds' profile intervals
    std::optional<int> forecast_horizon;
    int forecast_paths = kDefaultForecastPaths;
    // The forecast's and the test's seed; none: the search's seed, else `seed`, else the clock.
    std::optional<std::int64_t> statistics_seed;
    std::optional<int> linearity_replications;
    bool robust = false;             // HC3 standard errors; the linearity test with the HC3 Wald statistic
    bool model_selection = false;    // the table per regime count (its exact optimum) and order
    std::optional<int> regime_test_replications;  // the sequential tests of m against m + 1 regimes
    int select_regimes_replications = 0;          // above 0: the regime count chosen by those tests is published
    bool evaluate = false;  // one-step forecasts of the held-out values against the linear AR, expanding windows
    std::optional<int> threshold_bootstrap_replications;  // the thresholds' bootstrap intervals
    bool replace_result_files = true;    // false: the three files come back as contents only
    std::optional<std::filesystem::path> xlsx;       // the spreadsheet of the model
    std::optional<std::filesystem::path> charts_dir;  // every chart, drawn by `charts`
    ChartWriter charts;
    // Replaces the run itself (tests inject failures through it); takes the whole request's context.
    std::function<RunOutcome(Context&)> run;
    // The result texts the run writes over: the window's keep what a run does not write.
    ResultTexts texts;
};

// What the statistics after the run report while they go on.
enum class Stage { Forecast, LinearityTest, RegimeTests, ForecastEvaluation, ThresholdBootstrap };

// The face's side of an analysis: the run's texts, messages, progress and Stop (Toolkit), and the
// progress of the statistics after it. A stop request also ends a forecast after its step and a
// test after its replication.
class Observer : public Toolkit {
public:
    void refresh(const ResultTexts&) override {}
    void message(std::string_view) override {}
    virtual void stage_progress(Stage /*stage*/, int /*done*/, int /*total*/) {}
};

struct Analysis {
    // Everything a face shows: the settings, seeds, result texts, the model with its standard
    // errors, the statistics asked, the delays tried, the plain messages, the result files' fate.
    RunReport report;
    std::optional<std::string> xlsx_failure;     // the spreadsheet asked for was not written: why
    std::optional<std::string> charts_failure;   // the charts asked for were not written: why
    ReportFiles result_files;                    // the contents of the result files of the run
    // The run's own account after the files' replacement: whether a search ran, why no model was
    // published, Output.xls unopened, the files' failure.
    RunOutcome outcome;

    // Something asked for was not written (exit code 4 of gorva-batch).
    bool output_failed() const {
        return outcome.output_xls_unopened || outcome.file_failure || xlsx_failure || charts_failure;
    }
};

// Runs the request. Errors that end the run (a refused setting, an unreadable course file, an
// allocation failure, a stop while the input is read) are thrown as the run throws them.
Analysis analyse(const Request& request, Observer& observer);

// The run behind the window's OK as an analysis: the request of a context (its settings, folder,
// clock reading and search options, its texts to write over; nothing asked beyond the run), its
// toolkit as the observer. The result texts are left in ctx.texts.
RunOutcome analyse_context(Context& ctx);

// The analysis as gorva-batch prints it: one JSON object (keys in a fixed order), or text.
std::string analysis_json(const Analysis& a);
std::string analysis_text(const Analysis& a);

}  // namespace gorva
