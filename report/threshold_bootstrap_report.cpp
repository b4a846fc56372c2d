/*
 * Reports the bootstrap intervals of a model's thresholds, as text for a reader and as JSON. The
 * text keeps everything about a threshold together, while the JSON is split: one function gives
 * the intervals with their cut-offs and grids, the other the redrawn paths and the reasons for
 * missing cut-offs. Both JSON arrays follow the order of b.thresholds, so their entries belong
 * together by position. The wording for a missing cut-off comes from one helper and is the same in
 * both forms.
 */
#include "report/threshold_bootstrap_report.hpp"

#include "model/threshold_bootstrap.hpp"
#include "numeric/format.hpp"
#include "report/json.hpp"
#include "report/statistics_texts.hpp"

namespace gorva {

namespace {

// Returns encoded JSON: a quoted string for a bound that cut the interval short, or the bare
// literal null when the likelihood ratio set the end.
std::string limited_by(IntervalEnd e) {
    switch (e) {
    case IntervalEnd::NoFit: return json::string("min_obs");
    case IntervalEnd::Neighbour: return json::string("neighbouring bound");
    case IntervalEnd::Likelihood: break;
    }
    return "null";
}

std::string redrawn_paths_line(const ThresholdBootstrap& b) {
    std::string line = format("  %lld bootstrap paths left the observed range widened five times each side and were "
                              "drawn again",
                              b.redrawn);
    if (b.exhausted) line += "; some values ran out of draws";
    return line + "\n";
}

// Why a cut-off is missing: too few usable replications for the quantile, or no fit there.
std::string missing_cutoff_reason(int used) {
    const int needed = kMinThresholdBootstrapReplications;
    // Zero usable replications is not a matter of too few: it falls through to the reason that the
    // model does not fit there.
    if (used > 0 && used < needed) return format("only %d usable replications, a cut-off needs %d", used, needed);
    return "the model does not fit there";
}

// The cut-offs at the grid's values: [{value, cutoff, replications_used}], cutoff null where the
// model at that value does not fit.
std::string grid_json(const std::vector<GridCutoff>& grid) {
    std::vector<std::string> items;
    for (const GridCutoff& g : grid)
        items.push_back(json::Object()
                            .add("value", json::number(g.value))
                            .add("cutoff", g.cutoff ? json::number(*g.cutoff) : std::string("null"))
                            .add("replications_used", json::number(g.used))
                            .add("cutoff_missing", g.cutoff ? std::string("null")
                                                            : json::string(missing_cutoff_reason(g.used)))
                            .str(6));
    return json::array(items);
}

}  // namespace

// Empty when no bootstrap was run, which differs from a bootstrap of a model without thresholds:
// that one prints its heading and says "none".
std::string threshold_bootstrap_text(const PublishedModel& m) {
    if (!m.inference.threshold_bootstrap) return {};
    const ThresholdBootstrap& b = *m.inference.threshold_bootstrap;
    std::string out = format("Threshold bootstrap intervals (%d residual bootstrap series of the fitted model)\n",
                             b.replications);
    if (b.thresholds.empty()) return out + "  none: the model has no threshold\n";
    out += redrawn_paths_line(b);
    // The level is a fraction, so 0.95 becomes "95 %". It is passed on as an argument or joined as
    // text, never used as a format, so its percent sign needs no doubling.
    const std::string level = format("%g %%", 100.0 * b.level);
    for (std::size_t j = 0; j < b.thresholds.size(); ++j) {
        const BootstrapThresholdInterval& t = b.thresholds[j];
        const double r = j < m.thresholds.size() ? m.thresholds[j] : 0.0;
        // Without an interval the threshold still gets its row. The second line is added only when
        // some replications were usable and the cut-off is missing all the same.
        if (!t.interval) {
            out += format("  r%zu %24s   %s -   (no fit at the fitted thresholds)\n", j + 1, shortest(r).c_str(),
                          level.c_str());
            if (t.used > 0 && !t.cutoff)
                out += format("  r%zu no cut-off: ", j + 1) + missing_cutoff_reason(t.used) + "\n";
            continue;
        }
        // An interval must come with a cut-off, which is read here without a check.
        out += format("  r%zu %24s   %s [%.6g, %.6g]   cut-off %.6g (%d replications)\n", j + 1, shortest(r).c_str(),
                      level.c_str(), t.interval->lower, t.interval->upper, *t.cutoff, t.used);
        if (const std::string ends = interval_ends_text(*t.interval); !ends.empty())
            out += format("  r%zu interval: ", j + 1) + ends + "\n";
        if (!t.grid.empty()) {
            // Four values a line.
            out += format("  r%zu cut-off at", j + 1);
            // The separator is chosen before each value: a blank before the first, a line break
            // before every fourth one after it, a comma otherwise. Six values give a line of four
            // and a line of two.
            for (std::size_t g = 0; g < t.grid.size(); ++g)
                out += (g == 0 ? " " : g % 4 == 0 ? ",\n                " : ", ") + shortest(t.grid[g].value) + ": " +
                       (t.grid[g].cutoff ? format("%.6g", *t.grid[g].cutoff) : std::string("-"));
            out += "\n";
        }
    }
    out += "  (the thresholds r with N_eff ln(SSR(r) / SSR) <= c(r), the others and the order held; c(r) is the " +
           level +
           " quantile\n   of that ratio at r over bootstrap series of the model refitted at r, found at the estimate "
           "and the values\n   listed, linear between them, \"-\" where the model does not fit)\n";
    return out;
}

// A null in `cutoff_missing` means either that the cut-off exists or that no replication was
// usable; only the remaining cases carry a reason.
std::string threshold_bootstrap_paths_json(const ThresholdBootstrap& b) {
    std::vector<std::string> missing;
    for (const BootstrapThresholdInterval& t : b.thresholds)
        missing.push_back(t.cutoff || t.used == 0 ? std::string("null")
                                                   : json::string(missing_cutoff_reason(t.used)));
    return json::Object()
        .add("redrawn", json::number(static_cast<double>(b.redrawn)))
        .add("draws_exhausted", b.exhausted ? "true" : "false")
        .add("cutoff_missing", json::array(missing))
        .str(2);
}

std::string threshold_bootstrap_json(const ThresholdBootstrap& b) {
    std::vector<std::string> items;
    for (const BootstrapThresholdInterval& t : b.thresholds) {
        if (!t.interval) {
            // A threshold without an interval leaves a null in its place, so that later entries
            // keep their index.
            items.push_back("null");
            continue;
        }
        // As in the text, the cut-off is read unchecked, relying on the interval being there.
        // `replications` is the number for the whole bootstrap, `replications_used` the number for
        // this threshold.
        items.push_back(json::Object()
                            .add("lower", json::number(t.interval->lower))
                            .add("upper", json::number(t.interval->upper))
                            .add("level", json::number(b.level))
                            .add("replications", json::number(b.replications))
                            .add("replications_used", json::number(t.used))
                            .add("cutoff", json::number(*t.cutoff))
                            .add("grid", grid_json(t.grid))
                            .add("lower_limited_by", limited_by(t.interval->lower_end))
                            .add("upper_limited_by", limited_by(t.interval->upper_end))
                            .str(4));
    }
    return json::array(items);
}

}  // namespace gorva
