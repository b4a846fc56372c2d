#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    Request request;  // the settings (first-run values with the --set ones) and the options, checked
    bool json = false;
    bool help = false;
    bool version = false;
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

}  // namespace gorva::batch
