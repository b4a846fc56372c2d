/*
 * Iterates the model without noise until its path repeats, leaves the range or uses up its steps,
 * and classifies that end. The runner holds the settings and the tolerance, while the caller owns
 * the path and regime buffers, which each run refills. The run from the last values supplies the
 * chart's path; the optional grid runs then reuse the buffers, and their ends are grouped into
 * attractors by comparing cycles position by position, which works because every cycle is first
 * rotated to its smallest value.
 */
#include "model/skeleton.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.hpp"
#include "model/paths.hpp"

namespace gorva {

const char* skeleton_kind_text(SkeletonKind kind) {
    switch (kind) {
        case SkeletonKind::FixedPoint: return "fixed point";
        case SkeletonKind::Cycle: return "limit cycle";
        case SkeletonKind::Divergence: return "divergence";
        case SkeletonKind::Aperiodic: return "aperiodic";
    }
    return "";
}

// There is no default case: a kind added to the enum gives an empty string until it has a case
// both here and in skeleton_kind_text.
const char* skeleton_kind_key(SkeletonKind kind) {
    switch (kind) {
        case SkeletonKind::FixedPoint: return "fixed_point";
        case SkeletonKind::Cycle: return "cycle";
        case SkeletonKind::Divergence: return "divergence";
        case SkeletonKind::Aperiodic: return "aperiodic";
    }
    return "";
}

namespace {

class SkeletonRunner {
public:
    SkeletonRunner(const OneStepModel& model, std::span<const double> series, const SkeletonInput& in)
        : model_(model), kind_(threshold_kind_row(in.threshold)), in_(in), L_(path_memory(model, kind_)),
          range_(path_range(series)) {
        const auto [lowest, highest] = std::minmax_element(series.begin(), series.end());
        // The floor keeps the tolerance above zero for a constant series, whose width is 0; a
        // width of 20 gives 2e-8.
        tolerance_ = std::max(1e-9 * (*highest - *lowest), 1e-12);
    }

    int memory() const { return L_; }
    double tolerance() const { return tolerance_; }

    // The end state from the start's last L values; `path` and `regimes` keep every value made.
    SkeletonEnd run(std::span<const double> start, std::vector<double>& path, std::vector<int>& regimes) const {
        path.assign(start.end() - L_, start.end());
        // The start values were not made by the model, so they get 0, outside the 1-based regimes;
        // this keeps both vectors aligned index by index.
        regimes.assign(static_cast<std::size_t>(L_), 0);
        const int window = 3 * in_.max_period;
        // With transient 2000 and max_period 50 the looks come at steps 2150, 2300 and so on, so
        // no window reaches back into the transient. With max_steps 100000 the last look is at
        // step 99950, and the 50 steps after it are run but not examined.
        int next_look = in_.transient + window;
        SkeletonEnd end;
        for (int steps = 1; steps <= in_.max_steps; ++steps) {
            const int t = static_cast<int>(path.size());
            const double z = kind_.from_series(path, static_cast<std::size_t>(t - model_.delay));
            const double v = predict_with(model_, z, path, t);
            // Set before the range check, so a path that leaves at step 7 reports 7 steps although
            // only 6 new values were stored.
            end.steps = steps;
            if (!range_.holds(v)) {
                end.kind = SkeletonKind::Divergence;
                return end;
            }
            path.push_back(v);
            regimes.push_back(regime_by_threshold(z, model_.thresholds, model_.n_regimes) + 1);
            if (steps < next_look) continue;
            next_look += window;
            if (const int P = period(path, window); P > 0) {
                cycle(path, regimes, P, end);
                return end;
            }
        }
        end.kind = SkeletonKind::Aperiodic;
        return end;
    }

private:
    // The smallest period of the last `window` values, 0 for none.
    int period(const std::vector<double>& x, int window) const {
        // Periods are tried upwards, so a cycle of 2 is not reported as 4. Over a window of 150
        // values, P = 1 compares 149 pairs and P = 50 still compares 100, two full repeats after
        // the first.
        const std::size_t n = x.size();
        const std::size_t first = n - static_cast<std::size_t>(window);
        for (int P = 1; P <= in_.max_period; ++P) {
            bool repeats = true;
            for (std::size_t i = first + static_cast<std::size_t>(P); i < n && repeats; ++i)
                repeats = std::fabs(x[i] - x[i - static_cast<std::size_t>(P)]) <= tolerance_;
            if (repeats) return P;
        }
        return 0;
    }

    // The last P values as a cycle starting from its smallest value.
    static void cycle(const std::vector<double>& x, const std::vector<int>& regimes, int P, SkeletonEnd& end) {
        end.kind = P == 1 ? SkeletonKind::FixedPoint : SkeletonKind::Cycle;
        end.period = P;
        end.values.assign(x.end() - P, x.end());
        end.regimes.assign(regimes.end() - P, regimes.end());
        const auto lowest = std::min_element(end.values.begin(), end.values.end());
        // Regimes turn by the same shift so that each stays with its value: values 5, 1, 3 give
        // shift 1 and become 1, 3, 5, with amplitude 2.
        const auto shift = lowest - end.values.begin();
        std::rotate(end.values.begin(), lowest, end.values.end());
        std::rotate(end.regimes.begin(), end.regimes.begin() + shift, end.regimes.end());
        const auto [lo, hi] = std::minmax_element(end.values.begin(), end.values.end());
        end.amplitude = 0.5 * (*hi - *lo);
    }

    // Members are initialised in declaration order, and L_ is computed from kind_, so kind_ must
    // stay above it. The model and the input are held by reference and must outlive the runner.
    const OneStepModel& model_;
    const ThresholdKindRow& kind_;
    const SkeletonInput& in_;
    int L_;
    PathRange range_;
    double tolerance_ = 0.0;
};

// Divergent ends have period 0 and no values, so they all match each other; the same holds for
// aperiodic ends.
bool same_attractor(const SkeletonEnd& a, const SkeletonEnd& b, double tolerance) {
    if (a.kind != b.kind || a.period != b.period || a.values.size() != b.values.size()) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (!(std::fabs(a.values[i] - b.values[i]) <= tolerance)) return false;
    return true;
}

}  // namespace

Skeleton model_skeleton(const OneStepModel& model, std::span<const double> series, const SkeletonInput& in) {
    const ThresholdKindRow& kind = threshold_kind_row(in.threshold);
    if (!kind.from_series)
        throw Error(ErrorKind::Run,
                    "The skeleton cannot be run with another column as threshold variable: its future values are "
                    "unknown");
    const SkeletonRunner runner(model, series, in);
    const int L = runner.memory();
    if (static_cast<int>(series.size()) < L)
        throw Error(ErrorKind::Run, "The skeleton needs at least " + std::to_string(L) + " values to start from");

    Skeleton out;
    std::vector<double> path;
    std::vector<int> regimes;
    out.from_last = runner.run(series, path, regimes);
    // A path that diverges early can hold fewer than path_steps new values. The copies are taken
    // here because the grid runs overwrite both buffers.
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(in.path_steps), path.size() - static_cast<std::size_t>(L));
    out.path.assign(path.begin() + L, path.begin() + L + static_cast<std::ptrdiff_t>(kept));
    out.path_regimes.assign(regimes.begin() + L, regimes.begin() + L + static_cast<std::ptrdiff_t>(kept));

    if (in.grid > 0) {
        const auto [lowest, highest] = std::minmax_element(series.begin(), series.end());
        std::vector<double> start(static_cast<std::size_t>(L));
        for (int g = 0; g < in.grid; ++g) {
            // A single start takes the midpoint, which also avoids dividing by grid - 1 = 0. Over
            // a range from 2 to 10, five starts are 2, 4, 6, 8 and 10.
            const double value =
                in.grid == 1 ? *lowest + 0.5 * (*highest - *lowest) : *lowest + (*highest - *lowest) * g / (in.grid - 1);
            std::fill(start.begin(), start.end(), value);
            out.grid_starts.push_back(value);
            out.from_grid.push_back(runner.run(start, path, regimes));
        }
        // Attractors match within a thousand times the period's tolerance.
        const double tolerance = 1000.0 * runner.tolerance();
        for (const SkeletonEnd& end : out.from_grid) {
            const auto same = std::find_if(out.attractors.begin(), out.attractors.end(), [&](const SkeletonAttractor& a) {
                return same_attractor(a.end, end, tolerance);
            });
            if (same != out.attractors.end()) ++same->starts;
            else out.attractors.push_back({end, 1});
        }
        // Stable, so attractors reached equally often keep the order in which the grid first found
        // them.
        std::stable_sort(out.attractors.begin(), out.attractors.end(),
                         [](const SkeletonAttractor& a, const SkeletonAttractor& b) { return a.starts > b.starts; });
    }
    return out;
}

}  // namespace gorva
