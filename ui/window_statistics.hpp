#pragma once

// The statistics the charts window computes for the model it shows, one row each, in the order
// gorva-batch reports them. Every row is computed the same way: the analysis behind gorva-batch
// runs with the shown model as its run's outcome and only that row asked, on a worker thread with
// progress and Cancel; the row then takes its result into the report the window holds (the model
// and its statistics), whose text is gorva-batch's text of the same statistics. The window
// decides nothing about how a statistic is computed or written.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/analysis.hpp"
#include "model/published.hpp"
#include "report/run_report.hpp"

namespace gorva::ui {

// What a computation's progress is counting, for the progress bar's text.
enum class Stage { Forecast, LinearityTest, RegimeTests, ModelSelection, ForecastEvaluation, ThresholdBootstrap, Other };

// The stage of a statistic of the catalogue.
Stage stage_of(std::string_view statistic);

// What the window's fields ask of the rows.
struct StatisticAsk {
    int horizon = 10;
    int paths = kDefaultForecastPaths;
    int linearity_replications = 0;
    int bootstrap_replications = 0;
    bool robust = false;
    std::optional<int> regime_test_replications;  // the regime tests beside the model-selection table
};

enum class StatisticKind { Forecast, Linearity, RegimeTestsAndSelection, ThresholdBootstrap, Evaluation };

// What became of a computation.
struct Taken {
    bool result = false;  // the held report has a new result
    std::string status;   // why there is none (a failure, a refusal), or empty
};

struct StatisticRow {
    StatisticKind kind;
    // The status line of a computation cancelled, which keeps nothing; none: the row keeps what
    // was done and takes it when the work has stopped.
    const char* cancelled;
    // Sets on a request that asks nothing what this row computes.
    void (*ask)(Request& request, const StatisticAsk& ask);
    // The steps the progress bar starts with.
    int (*steps)(const PublishedModel& model, const StatisticAsk& ask);
    // Moves the row's result from a computed analysis into the held report; `cancelled`: Cancel
    // was pressed (a row that keeps what was done takes it anyway).
    Taken (*take)(Analysis& from, RunReport& held, bool cancelled);
    // Removes the row's result from the held report.
    void (*drop)(RunReport& held);
};

// The rows, in gorva-batch's report order.
std::span<const StatisticRow> statistic_rows();
const StatisticRow& statistic_row(StatisticKind kind);

// Computes what `request` asks for `model` (the analysis with the model as its run's outcome),
// the statistics drawing from `seed`; `progress` gets (stage, done, total) and `stop` may end it.
Analysis compute_statistics(const PublishedModel& model, Request request, std::uint64_t seed,
                            const std::function<void(Stage, int, int)>& progress, const std::function<bool()>& stop);

// The held model's statistics as gorva-batch writes them after its result texts.
std::string statistics_report(const RunReport& held);

// `model` with the thresholds' profile intervals (`intervals`) and the HC3 standard errors
// (`robust`) added, as the analysis adds them for gorva-batch --standard-errors and --robust.
PublishedModel with_inference(PublishedModel model, bool intervals, bool robust);

}  // namespace gorva::ui
