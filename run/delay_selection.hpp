#pragma once

// The delay chosen by the search.
//
// 1. The run's road once for every delay d = 1..D with the same clock reading, each on the same
//    rows: from the first row the largest delay allows (max(sample_start, D + first_source)) to
//    n - 1, the residual variance and AIC divided by that common count, so the fitness values
//    compare like with like. (Each delay's own run starts at its own first row and divides by
//    n - sample_start: a later first row would change the fitness by the sample, not the delay.)
// 2. The best of them chosen: the highest fitness, the lowest delay among equals.
// 3. The chosen delay run again exactly as a run with --set delay=d (its own first row), which
//    is published. A stop request during step 1 skips the later delays and step 3: the chosen
//    delay's comparison run is published then.
// The runs share the values read; their messages and progress reach the toolkit as they happen,
// their texts only for the run published.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/settings.hpp"
#include "run/context.hpp"
#include "run/estimation.hpp"

namespace gorva {

struct DelaySelection {
    Estimate best;                   // the run published (its plan holds the delay)
    ResultTexts texts;               // its result texts
    std::vector<DelayScore> delays;  // every delay tried, in order, on the common rows
    bool refitted = false;           // the published run is the chosen delay's own (step 3)
};

// Tries d = 1..up_to (fewer when a stop request ends a run early: the delays after it are not
// tried).
// The first row every delay 1..up_to allows under `settings` (the first-run rule applied).
int common_first_row(const Settings& settings, int up_to);

DelaySelection select_delay(const Settings& settings, const std::filesystem::path& work_dir, bool plain,
                            const std::vector<double>& values, std::int64_t clock_reading, int up_to,
                            Toolkit* toolkit, std::span<const double> external = {}, bool refine = false);

}  // namespace gorva
