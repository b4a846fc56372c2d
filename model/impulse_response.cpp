/*
 * Simulates generalized impulse responses by Monte Carlo. The entry function collects starting
 * histories, labels them with the regime of their impact, filters and thins them, then runs each
 * many times through a PathRunner, once without a shock and once per shock on the same
 * innovations. The differences are averaged per history, and the averages summarised per regime
 * and shock. One random generator serves the subset, the drawn shocks and the innovations, so
 * moving a draw changes the results for a seed.
 */
#include "model/impulse_response.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/error.hpp"
#include "model/forecast.hpp"
#include "model/statistics_random.hpp"

namespace gorva {

namespace {

// The order must match q05, q50 and q95, which are filled from the results by position.
constexpr std::array<double, 3> kResponseQuantiles = {0.05, 0.50, 0.95};

struct History {
    std::vector<double> values;  // the last L values before the impact
    int impact = -1;             // the impact's time in the values read; -1 for a given history
    int regime = 0;              // 0-based
};

// Runs paths of L history values and H + 1 steps t .. t + H.
class PathRunner {
public:
    // Slots 0..L-1 of the path hold the history and L..L+H the simulated steps, so L = 2 and H =
    // 10 give 13. The model is kept by reference and must outlive the runner.
    PathRunner(const OneStepModel& model, ThresholdKind kind, int L, int H, const PathRange& range)
        : model_(model), kind_(threshold_kind_row(kind)), L_(L), H_(H), range_(range),
          path_(static_cast<std::size_t>(L + H + 1)) {}

    // The regime (0-based) of the impact after the history.
    int impact_regime(const History& h) {
        load(h);
        const double z = z_at(h, L_);
        return regime_by_threshold(z, model_.thresholds, model_.n_regimes);
    }

    // The path after the history with innovations e[0..H], e[0] replaced by `impact` when given;
    // false when it ran away. The values of steps 0..H land in out[0..H].
    bool run(const History& h, std::span<const double> e, std::span<double> out) {
        load(h);
        for (int s = 0; s <= H_; ++s) {
            const int t = L_ + s;
            const double v = predict_with(model_, z_at(h, t), path_, t) + e[static_cast<std::size_t>(s)];
            // The range test comes before the store, so a failed run leaves `out` filled only up
            // to the step before; the caller has to discard it.
            if (!range_.holds(v)) return false;
            path_[static_cast<std::size_t>(t)] = v;
            out[static_cast<std::size_t>(s)] = v;
        }
        return true;
    }

private:
    // Takes the tail of a longer history: five values with L = 3 load the last three. Fewer than L
    // would read before the vector's start, which the length check on given histories prevents.
    void load(const History& h) { std::copy(h.values.end() - L_, h.values.end(), path_.begin()); }

    // z of local index t: made from the path, or the column's value at the matching time.
    double z_at(const History& h, int t) const {
        if (kind_.from_series) return kind_.from_series(path_, static_cast<std::size_t>(t - model_.delay));
        // Local index L is the impact. With impact 50, delay 2 and t = L + 3 this reads index 51.
        // An impact of -1 has no place in the column, hence the refusal of given histories with
        // another column.
        return model_.threshold_source[static_cast<std::size_t>(h.impact + (t - L_) - model_.delay)];
    }

    const OneStepModel& model_;
    const ThresholdKindRow& kind_;
    int L_, H_;
    PathRange range_;
    std::vector<double> path_;
};

}  // namespace

ImpulseResponses impulse_responses(const OneStepModel& model, std::span<const double> series,
                                   std::span<const double> residuals, const ResponseInput& in,
                                   const ResponseProgress& progress) {
    const ThresholdKindRow& kind = threshold_kind_row(in.threshold);
    const bool external = !kind.from_series;
    const int L = path_memory(model, kind);
    const int H = in.horizon;
    const int T = static_cast<int>(series.size());
    Innovations innovations(residuals, in.innovations);

    ImpulseResponses out;
    out.horizon = H;
    out.draws = in.draws;
    out.residual_sd = innovations.sd();
    out.innovations = in.innovations;

    PathRunner runner(model, in.threshold, L, H, path_range(series));
    std::mt19937_64 rng = statistics_generator(in.seed, RandomStream::ImpulseResponses);

    // The histories, each with the regime of its impact.
    std::vector<History> histories;
    if (!in.histories.given.empty()) {
        if (external)
            throw Error(ErrorKind::BadSetting,
                        "Impulse responses from given histories need the future values of the threshold column");
        for (const auto& given : in.histories.given) {
            if (static_cast<int>(given.size()) < L)
                throw Error(ErrorKind::BadSetting,
                            "A given history needs at least " + std::to_string(L) + (L == 1 ? " value" : " values"));
            histories.push_back({given, -1, 0});
        }
    } else {
        // Impact times t with x[t - L .. t - 1] read; for another column also z[t + H] read.
        const int last = external ? std::min(T, static_cast<int>(model.threshold_source.size()) - 1 - H + model.delay) : T;
        for (int t = L; t <= last; ++t)
            histories.push_back({std::vector<double>(series.begin() + (t - L), series.begin() + t), t, 0});
    }
    for (History& h : histories) h.regime = runner.impact_regime(h);
    // Given histories pass this filter and the random subset too. The setting counts regimes from
    // 1, the stored one from 0.
    if (in.histories.regime > 0)
        std::erase_if(histories, [&](const History& h) { return h.regime + 1 != in.histories.regime; });
    if (in.histories.count > 0 && static_cast<int>(histories.size()) > in.histories.count) {
        // A random subset, kept in time order: the first `count` places of a partial shuffle.
        std::vector<std::size_t> pick(histories.size());
        for (std::size_t i = 0; i < pick.size(); ++i) pick[i] = i;
        const auto count = static_cast<std::size_t>(in.histories.count);
        // Place i swaps with itself or a later place, so no index is picked twice: with 5
        // histories and a count of 2 the choice is among 5, then among 4.
        for (std::size_t i = 0; i < count; ++i) std::swap(pick[i], pick[i + uniform_index(rng, pick.size() - i)]);
        pick.resize(count);
        std::sort(pick.begin(), pick.end());
        std::vector<History> kept;
        for (const std::size_t i : pick) kept.push_back(std::move(histories[i]));
        histories = std::move(kept);
    }

    // Each history's responses: [shock][horizon - 1].
    const std::size_t n_shocks = in.shocks.size() + (in.drawn_shock ? 1 : 0);
    const auto Hs = static_cast<std::size_t>(H);
    struct Responses {
        int regime;
        std::vector<double> values;  // n_shocks x H
    };
    std::vector<Responses> responses;
    std::vector<double> shock_values(n_shocks);
    std::vector<double> e(Hs + 1), base(Hs + 1), shocked(n_shocks * (Hs + 1));
    // With 500 draws the limit is 5000, and the 5001st redraw gives the history up.
    const long long max_redraws = static_cast<long long>(kResponseRedrawsPerDraw) * in.draws;
    const int total = static_cast<int>(histories.size());
    for (int j = 0; j < total; ++j) {
        const History& h = histories[static_cast<std::size_t>(j)];
        for (std::size_t k = 0; k < in.shocks.size(); ++k) shock_values[k] = in.shocks[k] * innovations.sd();
        if (in.drawn_shock) {
            // Drawn once per history and held over its draws, unlike the innovations.
            const std::span<const double> centred = innovations.centred();
            shock_values.back() = centred[uniform_index(rng, centred.size())];
        }
        std::vector<double> sums(n_shocks * Hs, 0.0);
        long long redraws = 0;
        bool kept = true;
        // r advances on accepted draws alone, so a kept history averages exactly `draws` of them.
        for (int r = 0; r < in.draws && kept;) {
            for (double& v : e) v = innovations.draw(rng);
            bool ok = runner.run(h, e, base);
            const double e0 = e[0];
            // The first path to run away ends the loop, and the draw is dropped for all shocks, so
            // their responses rest on the same innovations.
            for (std::size_t k = 0; ok && k < n_shocks; ++k) {
                e[0] = shock_values[k];
                ok = runner.run(h, e, std::span<double>(shocked).subspan(k * (Hs + 1), Hs + 1));
            }
            e[0] = e0;
            if (!ok) {
                ++out.redrawn;
                if (++redraws > max_redraws) kept = false;
                continue;
            }
            // Step 0, the impact itself, is left out. With H = 10, shock k = 1 and step s = 3,
            // shocked[14] less base[3] goes to sums[12].
            for (std::size_t k = 0; k < n_shocks; ++k)
                for (std::size_t s = 1; s <= Hs; ++s) sums[k * Hs + s - 1] += shocked[k * (Hs + 1) + s] - base[s];
            ++r;
        }
        if (kept) {
            for (double& v : sums) v /= static_cast<double>(in.draws);
            responses.push_back({h.regime, std::move(sums)});
            ++out.histories;
        } else {
            ++out.abandoned;
        }
        // A stop asked for after the last history is not a cancellation. After an earlier one the
        // figures below still cover the histories done.
        if (progress && !progress(j + 1, total) && j + 1 < total) {
            out.cancelled = true;
            break;
        }
    }

    // The figures per regime and shock.
    std::vector<double> column;
    for (int i = 0; i < model.n_regimes; ++i) {
        for (std::size_t k = 0; k < n_shocks; ++k) {
            ResponseGroup g;
            g.history_regime = i + 1;
            if (k < in.shocks.size()) g.shock = in.shocks[k];
            for (const Responses& rs : responses) g.histories += rs.regime == i ? 1 : 0;
            // Also keeps the mean below from dividing by zero.
            if (g.histories == 0) continue;
            for (std::size_t s = 0; s < Hs; ++s) {
                column.clear();
                double sum = 0.0;
                for (const Responses& rs : responses) {
                    if (rs.regime != i) continue;
                    column.push_back(rs.values[k * Hs + s]);
                    sum += column.back();
                }
                const std::vector<double> q = select_quantiles(column, kResponseQuantiles);
                g.steps.push_back({static_cast<int>(s) + 1, sum / static_cast<double>(column.size()), q[0], q[1], q[2]});
            }
            out.groups.push_back(std::move(g));
        }
    }
    return out;
}

}  // namespace gorva
