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

#include "analysis/catalogue.hpp"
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
    // Every option given (the seed, the road's options, the statistics asked, the outputs), checked
    // against the catalogue (analysis/catalogue.hpp); build_request makes both from names and values.
    Options options;
    Input input;
    bool replace_result_files = true;  // false: the three files come back as contents only
    ChartWriter charts;                // draws the charts of the option charts
    // Replaces the run itself (tests inject failures through it); takes the whole request's context.
    std::function<RunOutcome(Context&)> run;
    // The result texts the run writes over: the window's keep what a run does not write.
    ResultTexts texts;
};

// (name, value) pairs as a face hands them over: a setting's text as --set takes it; an option's
// value as text, empty for a flag or an optional count given without one.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// The request of the given settings and options, every value checked against its row and every
// conflict between them refused, in one place for every face: an Error of kind BadSetting with the
// text that gorva-batch (exit 2), Python (ValueError) and R (an error) all show.
Request build_request(const NamedValues& settings, const NamedValues& options);

// The face's side of an analysis: the run's texts, messages, progress and Stop (Toolkit), and the
// progress of the statistics after it. A stop request also ends a forecast after its step and a
// test after its replication.
class Observer : public Toolkit {
public:
    void refresh(const ResultTexts&) override {}
    void message(std::string_view) override {}
    // A statistic of the catalogue has done `done` of its `total` steps.
    virtual void stage_progress(const StatisticRow& /*row*/, std::int64_t /*done*/, std::int64_t /*total*/) {}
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
