/*
 * Builds a random path by feeding each one-step value plus a drawn innovation back into the model,
 * inside a retry loop. The threshold kind and series length are checked before a path is built. A
 * path that runs away is dropped at once and overwritten by the next attempt, and only the tail of
 * the surviving one is returned.
 */
#include "model/simulate.hpp"

#include <algorithm>
#include <string>

#include "base/error.hpp"
#include "model/statistics_random.hpp"

namespace gorva {

Simulation simulate_model(const OneStepModel& model, std::span<const double> series, std::span<const double> residuals,
                          const SimulationInput& in) {
    const ThresholdKindRow& kind = threshold_kind_row(in.threshold);
    if (!kind.from_series)
        throw Error(ErrorKind::Run,
                    "A series cannot be simulated with another column as threshold variable: its future values are "
                    "unknown");
    const int L = path_memory(model, kind);
    if (static_cast<int>(series.size()) < L)
        throw Error(ErrorKind::Run, "A simulation needs at least " + std::to_string(L) + " values to start from");
    const PathRange range = path_range(series);
    Innovations innovations(residuals, in.innovations);
    // Seeded once, outside the retry loop: reseeding on a restart would repeat the same
    // innovations and run away again.
    std::mt19937_64 rng = statistics_generator(in.seed, RandomStream::Simulation);

    Simulation out;
    out.seed = in.seed;
    const int steps = in.burn_in + in.n;
    std::vector<double> path(static_cast<std::size_t>(L + steps));
    for (;;) {
        std::copy(series.begin(), series.begin() + L, path.begin());
        bool ran_away = false;
        for (int t = L; t < L + steps; ++t) {
            const double v = path_prediction(model, kind, path, t) + innovations.draw(rng);
            if (!range.holds(v)) {
                ran_away = true;
                break;
            }
            path[static_cast<std::size_t>(t)] = v;
        }
        if (!ran_away) break;
        if (++out.restarts > kSimulationRestarts)
            throw Error(ErrorKind::Run, "The simulated series ran away " + std::to_string(kSimulationRestarts) +
                                            " times: the model is explosive");
    }
    // With 3 start values, burn_in 100 and n 200, the path holds 303 values and indices 103 to 302
    // are returned.
    out.values.assign(path.end() - in.n, path.end());
    return out;
}

}  // namespace gorva
