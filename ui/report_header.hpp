#pragma once

// The lines the window's report starts with: the program and version, the seed, the course file
// with its column, start and date range, the threshold variable, how the thresholds were found
// (and where a stopped search stopped), the delays tried when the search chose the delay, and
// every setting by its gorva-batch name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/published.hpp"
#include "run/estimation.hpp"

namespace gorva::ui {

struct RunSummary {
    std::optional<std::int64_t> seed;
    std::optional<std::size_t> candidates;  // the exhaustive search: candidates scored
    // A search stopped before its end: the last generation (or candidate count) done and the last.
    std::optional<std::pair<int, int>> stopped_at;
    std::vector<DelayScore> delays;  // the delay chosen by the search: every delay tried
};

std::string report_header_text(const PublishedModel& m, const RunSummary& run);

// Every setting of `s` as NAME=VALUE, the form gorva-batch --set takes, in the dialogs' order.
std::string settings_text(const Settings& s);

}  // namespace gorva::ui
