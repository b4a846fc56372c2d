/*
 * Assembles the opening text of a report from a published model and a summary of its run. Facts
 * about the run come first, then the settings as name=value lines. Optional parts of the summary
 * add text only when they are present, so one function serves all three ways of finding
 * thresholds.
 */
#include "ui/report_header.hpp"

#include <algorithm>

#include "base/threshold_variable.hpp"
#include "numeric/format.hpp"
#include "ui/setting_text.hpp"

#ifndef GORVA_VERSION
// Must be a string literal, because it is joined to its neighbours at compile time.
#define GORVA_VERSION "unknown"
#endif

namespace gorva::ui {

namespace {

// Threshold fields are left out here because settings_text writes them together as one
// user_thresholds line.
template <class Record>
void add_fields(std::string& out, std::span<const Field<Record>> fields, const Record& r) {
    for (const auto& f : fields)
        if (!is_threshold_field(f.name)) out += "  " + std::string(f.name) + "=" + setting_text(f, r) + "\n";
}

}  // namespace

std::string settings_text(const Settings& s) {
    std::string out;
    add_fields(out, model_fields(), s.model);
    add_fields(out, input_fields(), s.model);
    out += "  user_thresholds=" + user_thresholds_text(s.model) + "\n";
    add_fields(out, ga_fields(), s.ga);
    return out;
}

std::string report_header_text(const PublishedModel& m, const RunSummary& run) {
    const ModelParameters& mp = m.settings.model;
    std::string out = "GORVA " GORVA_VERSION " (gorva)\n";
    out += "Seed: " + (run.seed ? std::to_string(*run.seed) : std::string("none (nothing was drawn)")) + "\n";
    std::string input = "Course file: " + mp.course_file;
    input += mp.column.empty() ? std::string(", plain numbers") : ", column " + mp.column;
    if (!mp.start.empty()) input += ", from " + mp.start;
    out += input + "\n";
    // The range is taken from the first and last entries, which presumes dates in series order.
    out += m.dates.empty() ? std::string("Dates: none (values are numbered from 1)\n")
                           : "Dates: " + m.dates.front() + " to " + m.dates.back() + "\n";
    const ThresholdVariable z = m.threshold_variable();
    out += "Threshold variable: " + threshold_variable_label(z, mp.delay) + " (" + mp.threshold_variable + ")\n";

    // For a genetic search set to 200 generations and stopped at 40, this becomes "genetic search,
    // generations 0 to 200, stopped after generation 40 of 200".
    std::string road;
    switch (model_selection_of(mp)) {
    case ModelSelection::UserThresholds: road = "typed thresholds"; break;
    case ModelSelection::GeneticSearch:
        road = format("genetic search, generations 0 to %d", m.settings.ga.n_iterations);
        if (run.stopped_at)
            road += format(", stopped after generation %d of %d", run.stopped_at->first, run.stopped_at->second);
        break;
    case ModelSelection::Exhaustive:
        road = "exhaustive search";
        if (run.candidates) road += format(", %zu candidates scored", *run.candidates);
        if (run.stopped_at)
            road += format(", stopped after %d of %d candidates", run.stopped_at->first, run.stopped_at->second);
        break;
    }
    out += "Thresholds from: " + road + "\n";
    if (!run.delays.empty()) {
        // The upper bound comes from the last entry, so the delays must be in ascending order:
        // entries 1, 2, 3 with delay 2 chosen give "2 (best fitness among delays 1 to 3)".
        out += format("Delay chosen by the search: %d (best fitness among delays 1 to %d)\n", mp.delay,
                      run.delays.back().delay);
        for (const DelayScore& d : run.delays) out += format("  delay %d: fitness ", d.delay) + shortest(d.fitness) + "\n";
    }
    out += "Settings:\n" + settings_text(m.settings) + "\n";
    return out;
}

}  // namespace gorva::ui
