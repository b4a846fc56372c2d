/*
 * Renders impulse responses, simulated series and skeletons twice over, as indented text for
 * reading and as JSON. The functions only read the result passed to them and share no state, so
 * they can be called in any order. The two skeleton renderings build on a pair of helpers that
 * describe one end state, used both for the path from the last values and for each attractor of
 * the grid. Values handed to a JSON object's add are already encoded, which is why strings go
 * through json::string first while booleans go in as bare words.
 */
#include "report/dynamics_report.hpp"

#include "numeric/format.hpp"
#include "report/json.hpp"

namespace gorva {

namespace {

const char* innovations_key(InnovationSource s) {
    return s == InnovationSource::Gaussian ? "gaussian" : "residuals";
}

// The kind's name comes first, then details that depend on the kind. A fixed point must carry at
// least one value and one regime, since element 0 of both is read unchecked. Regime numbers are
// printed as stored, with no shift. The text has no final newline; the caller adds it.
std::string end_text(const SkeletonEnd& e) {
    std::string out = skeleton_kind_text(e.kind);
    switch (e.kind) {
        case SkeletonKind::FixedPoint:
            out += format(" %.6g (regime %d)", e.values[0], e.regimes[0]);
            break;
        case SkeletonKind::Cycle: {
            out += format(" of period %d, amplitude %.6g\n    values ", e.period, e.amplitude);
            // The separator goes before every value but the first, so 1 and 2 give "1, 2" with
            // nothing trailing.
            for (std::size_t i = 0; i < e.values.size(); ++i) out += (i ? ", " : "") + format("%.6g", e.values[i]);
            out += "\n    regimes ";
            for (std::size_t i = 0; i < e.regimes.size(); ++i) out += (i ? " " : "") + std::to_string(e.regimes[i]);
            break;
        }
        case SkeletonKind::Divergence:
            out += format(" (left the range after %d steps)", e.steps);
            break;
        case SkeletonKind::Aperiodic:
            out += format(" (no period up to the longest looked for after %d steps)", e.steps);
            break;
    }
    return out;
}

// Returns the open object rather than its text, so that skeleton_json can append the path fields
// to one and the start count to another.
json::Object end_json(const SkeletonEnd& e) {
    json::Object o;
    o.add("kind", json::string(skeleton_kind_key(e.kind)))
        .add("period", json::number(e.period))
        .add("values", json::array(e.values))
        .add("regimes", json::array(e.regimes))
        .add("amplitude", json::number(e.amplitude));
    return o;
}

}  // namespace

std::string shock_label(const std::optional<double>& shock) {
    if (!shock) return "residual";
    // Only a positive shock gets an explicit plus: 2 becomes "+2", while zero stays unsigned.
    return (*shock > 0 ? "+" : "") + shortest(*shock);
}

std::string impulse_responses_text(const ImpulseResponses& r) {
    std::string out = format("Generalized impulse responses (%d histories, %d draws each, innovations %s; shock unit: "
                             "residual s.d. %.6g)\n",
                             r.histories, r.draws,
                             r.innovations == InnovationSource::Gaussian ? "normal" : "resampled from the residuals",
                             r.residual_sd);
    for (const ResponseGroup& g : r.groups) {
        // The temporary string from shock_label lives until the end of this full expression, so
        // its c_str() stays valid during the call.
        out += format("  Histories in regime %d (%d), shock %s%s\n", g.history_regime, g.histories,
                      shock_label(g.shock).c_str(), g.shock ? " s.d." : " drawn from the residuals");
        out += format("  %7s %14s %14s %14s %14s\n", "horizon", "mean", "5 %", "50 %", "95 %");
        for (const ResponseStep& s : g.steps)
            out += format("  %7d %14.6g %14.6g %14.6g %14.6g\n", s.horizon, s.mean, s.q05, s.q50, s.q95);
    }
    // These closing notes appear only when they apply; an undisturbed run ends with its last
    // table.
    if (r.groups.empty()) out += "  none: no history to start from\n";
    if (r.redrawn > 0) out += format("  %lld draws redrawn because a path ran away\n", r.redrawn);
    if (r.abandoned > 0) out += format("  %d histories left out: their paths kept running away\n", r.abandoned);
    if (r.cancelled) out += "  Cut short: stopped before the last history.\n";
    return out;
}

std::string impulse_responses_json(const ImpulseResponses& r) {
    // The groups are flattened: two groups of three steps give six rows, each repeating its
    // group's regime and shock.
    std::vector<std::string> rows;
    for (const ResponseGroup& g : r.groups)
        for (const ResponseStep& s : g.steps)
            rows.push_back(json::Object()
                               .add("history_regime", json::number(g.history_regime))
                               .add("shock", g.shock ? json::number(*g.shock) : json::string("residual"))
                               .add("horizon", json::number(s.horizon))
                               .add("mean", json::number(s.mean))
                               .add("q05", json::number(s.q05))
                               .add("q50", json::number(s.q50))
                               .add("q95", json::number(s.q95))
                               .str(4));
    return json::array(rows);
}

// The redraw count passes through a double, which holds whole numbers exactly up to 2^53.
std::string impulse_responses_info_json(const ImpulseResponses& r) {
    return json::Object()
        .add("horizon", json::number(r.horizon))
        .add("draws", json::number(r.draws))
        .add("residual_sd", json::number(r.residual_sd))
        .add("innovations", json::string(innovations_key(r.innovations)))
        .add("histories", json::number(r.histories))
        .add("redrawn", json::number(static_cast<double>(r.redrawn)))
        .add("abandoned", json::number(r.abandoned))
        .add("cancelled", r.cancelled ? "true" : "false")
        .str(2);
}

std::string simulation_text(const Simulation& s) {
    std::string out = format("Simulated series (%zu values, seed %llu", s.values.size(),
                             static_cast<unsigned long long>(s.seed));
    if (s.restarts > 0) out += format(", %d restarts after a path ran away", s.restarts);
    out += ")\n";
    // Six values to a line: with 8 values, i = 5 ends the first line and i = 7, being the last,
    // ends the second.
    for (std::size_t i = 0; i < s.values.size(); ++i)
        out += (i % 6 == 0 ? "  " : " ") + format("%13.6g", s.values[i]) + (i % 6 == 5 || i + 1 == s.values.size() ? "\n" : "");
    return out;
}

std::string simulation_json(const Simulation& s) {
    return json::Object()
        .add("values", json::array(s.values))
        .add("seed", std::to_string(s.seed))
        .add("restarts", json::number(s.restarts))
        .str(2);
}

std::string skeleton_text(const Skeleton& s) {
    std::string out = "Skeleton (the model without noise)\n";
    out += "  From the last values: " + end_text(s.from_last) + "\n";
    // Without grid starts the attractor section is dropped here, whereas skeleton_json still
    // writes its attractors array.
    if (!s.from_grid.empty()) {
        out += format("  From %zu constant starts over the range of the values:\n", s.from_grid.size());
        for (const SkeletonAttractor& a : s.attractors) out += format("  %4d starts: ", a.starts) + end_text(a.end) + "\n";
    }
    return out;
}

std::string skeleton_json(const Skeleton& s) {
    std::vector<std::string> attractors;
    for (const SkeletonAttractor& a : s.attractors)
        attractors.push_back(end_json(a.end).add("starts", json::number(a.starts)).str(4));
    return end_json(s.from_last)
        .add("steps", json::number(s.from_last.steps))
        .add("path", json::array(s.path))
        .add("path_regimes", json::array(s.path_regimes))
        .add("attractors", json::array(attractors))
        .str(2);
}

}  // namespace gorva
