#pragma once

// The delay chosen by the search: the run's road once for every delay d = 1..D, each exactly as a
// run with that delay and the same clock reading, and the best of them published (the highest
// fitness; the lowest delay among equals). The runs share the values read; their messages and
// progress reach the toolkit as they happen, their texts only for the delay chosen.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/settings.hpp"
#include "run/context.hpp"
#include "run/estimation.hpp"

namespace gorva {

struct DelaySelection {
    Estimate best;                   // the chosen delay's run (its plan holds the delay)
    ResultTexts texts;               // its result texts
    std::vector<DelayScore> delays;  // every delay tried, in order
};

// Tries d = 1..up_to (fewer when a stop request ends a run early: the delays after it are not
// tried).
DelaySelection select_delay(const Settings& settings, const std::filesystem::path& work_dir, bool plain,
                            const std::vector<double>& values, std::int64_t clock_reading, int up_to,
                            Toolkit* toolkit, std::span<const double> external = {}, bool refine = false);

}  // namespace gorva
