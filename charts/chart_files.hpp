#pragma once

// gorva-batch --charts without Qt in gorva-batch: the pictures are drawn by the helper program
// gorva-charts, which reads the model on its standard input and writes the pictures on its
// standard output; the charts are then written here, as one set, like the result files.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/forecast.hpp"
#include "model/published.hpp"

namespace gorva::charts {

inline constexpr const char* kHelperName = "gorva-charts";

// Where the helper is: beside the running program, else in ../libexec/gorva from it (an
// installation moved as a whole), else where the installation put it. Never looked up in PATH.
std::filesystem::path chart_helper_path();

struct ChartsOutcome {
    std::optional<std::string> failure;  // why the charts were not written; none when they were
    bool stopped = false;                // `stop` asked to end while the helper ran
};

// Runs `helper` on the model (with the forecast's fan when there is one) and replaces every
// chart in `dir` as one set under the folder's lock (.gorva.lock): every file whole, a link at a
// chart's name replaced, never written through. A helper that cannot start, fails, ends by a
// signal or gives a broken answer leaves the folder as it was. `stop` is asked every tenth of a
// second while the helper runs; when it says yes the helper is ended and nothing is written.
ChartsOutcome write_charts(const std::filesystem::path& helper, const PublishedModel& m, const Forecast* forecast,
                           const std::filesystem::path& dir, const std::function<bool()>& stop = {});

}  // namespace gorva::charts
