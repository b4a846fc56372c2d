#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "model/forecast.hpp"
#include "analysis/analysis.hpp"
#include "charts/chart_files.hpp"

namespace gorva::batch {

inline constexpr int kExitDone = 0;
inline constexpr int kExitAllocation = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRunError = 3;
// The run finished, but a result file or standard output could not be written.
inline constexpr int kExitFiles = 4;
// No model could be fitted (every candidate rejected, or the typed thresholds' fit rejected);
// no result file was touched.
inline constexpr int kExitNoModel = 5;
// SIGINT or SIGTERM stopped the search; the report of the best so far was written.
inline constexpr int kExitStopped = 130;

struct Options {
    Settings settings;  // first-run values with the --set overrides
    std::optional<std::int64_t> seed;
    bool json = false;
    bool plain = false;    // the plain search path, the reference of the fast one
    bool refine = false;   // --refine: refine the search's or the typed fit's result
    std::string work_dir;  // where the course file is read and the result files written; empty: here
    bool help = false;
    bool version = false;
    bool standard_errors = false;              // print the standard errors in text mode
    std::optional<int> forecast_horizon;       // --forecast H
    std::optional<int> forecast_paths;         // --forecast-paths M
    std::optional<int> linearity_replications;  // --linearity-test [B]
    std::optional<int> select_delay;            // --select-delay D
    bool robust = false;                        // --robust: HC3 standard errors, robust tests
    std::optional<int> regime_test_replications;  // --regime-tests [B]
    bool select_regimes = false;                  // --select-regimes
    bool evaluate = false;                        // --evaluate: held-out forecasts against the linear AR
    std::optional<int> threshold_bootstrap_replications;  // --threshold-bootstrap [B]
    bool model_selection = false;               // --model-selection: the table per regime count and order
    std::optional<std::string> xlsx;           // --xlsx FILE: the spreadsheet of the model
    std::string charts_dir;                     // --charts DIR: every chart as PNG and SVG; empty: none
};

// Parses the arguments (without the program name). On a bad argument or a refused setting it
// returns nothing and puts the reason in `error`.
std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::string& error);

// Replaces the run behind the front end; tests inject one (an allocation failure, say). Empty:
// the analysis's own run.
using RunFunction = std::function<RunOutcome(Context&)>;

// Draws every chart of a model into a folder as one set (analysis/analysis.hpp). The program's
// own runs the chart helper gorva-charts found beside it (charts/chart_files.hpp), ended at once
// by a stop signal; tests pass others.
using gorva::ChartWriter;
ChartWriter helper_chart_writer(const std::filesystem::path& helper);

// The whole front end: parse, run in the current directory, print. Returns the exit code; every
// error, an allocation failure included, is turned into its exit code here.
int main(const std::vector<std::string>& args, const RunFunction& run = {},
         const ChartWriter& chart_writer = helper_chart_writer(charts::chart_helper_path()));

extern const char* const kUsage;

}  // namespace gorva::batch
