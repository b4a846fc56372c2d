// Simulation check of the out-of-sample comparison (--evaluate), on series drawn here with fixed
// seeds (std::mt19937_64, Gaussian shocks, 100 values of burn-in dropped), printed with the
// settings used:
//
//   evaluation_check [S]   on S (default 1000) series of 500 values (450 fitted, 50 held out) of a
//                          threshold autoregression and S of a linear AR(1): the exhaustive
//                          search's two-regime model against the linear AR, one-step forecasts
//                          of the held-out values from expanding windows; how often the threshold
//                          model has the lower MSE, how often the Diebold-Mariano test rejects at
//                          5 % (and for which side), the median ratio of the MSEs, and the time
//                          of one evaluation.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/setting_values.hpp"
#include "run/estimation.hpp"
#include "run/forecast_evaluation.hpp"

namespace {

using namespace gorva;

// x[t] = c + a x[t-1] + e[t], e ~ N(0, 1): the linear AR(1) (c 0.2, a 0.5), or with a threshold
// at 0: c = 1, a = 0.7 for x[t-1] <= 0, c = -1, a = -0.3 above.
std::vector<double> simulated(int length, bool threshold, std::mt19937_64& rng) {
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0};
    for (int t = 1; t < length + 100; ++t) {
        const double z = x.back();
        const double mean = threshold ? (z <= 0.0 ? 1.0 + 0.7 * z : -1.0 - 0.3 * z) : 0.2 + 0.5 * z;
        x.push_back(mean + e(rng));
    }
    return {x.end() - length, x.end()};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

int check(int S) {
    Settings settings = first_run_settings();
    ModelParameters& mp = settings.model;
    mp.n_observations = 450;
    mp.n_predictions = 50;
    mp.max_regimes = 2;
    mp.select_model = static_cast<int>(ModelSelection::Exhaustive);
    settings.model_set = settings.ga_set = 1;
    for (const bool threshold : {true, false}) {
        int done = 0, threshold_lower = 0, reject_threshold = 0, reject_linear = 0, two_regimes = 0;
        std::vector<double> ratios, seconds;
        for (int s = 0; s < S; ++s) {
            std::mt19937_64 rng((threshold ? 92000 : 91000) + s);
            const std::vector<double> x = simulated(500, threshold, rng);
            SilentToolkit quiet;
            ResultTexts texts;
            const RunOutcome run = estimate(resolve(settings), x, 1, texts, &quiet).outcome;
            if (!run.model) continue;
            const auto start = std::chrono::steady_clock::now();
            const ForecastEvaluation e = forecast_evaluation_published(*run.model);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!e.threshold || !e.linear || !e.test) continue;
            ++done;
            two_regimes += run.model->thresholds.size() == 1;
            threshold_lower += e.threshold->mse < e.linear->mse;
            ratios.push_back(e.threshold->mse / e.linear->mse);
            if (e.test->p_value <= 0.05) ++(e.test->corrected < 0.0 ? reject_threshold : reject_linear);
        }
        std::printf("%s: %d of %d series evaluated (%d with two regimes; exhaustive search, max_regimes 2, "
                    "first-run settings otherwise: max_ar_order 4, min_obs 30, Distinct Constant; 450 fitted, 50 "
                    "held out): threshold model lower MSE in %d (%.1f %%); median MSE ratio threshold/linear %.4f; "
                    "Diebold-Mariano (HLN) rejects at 5 %% in %d (%.1f %%): %d for the threshold model, %d for the "
                    "linear; one evaluation %.1f ms (median)\n",
                    threshold ? "threshold series x[t] = 1 + 0.7 x[t-1] + e[t] for x[t-1] <= 0, -1 - 0.3 x[t-1] + e[t] above"
                              : "linear AR(1) series x[t] = 0.2 + 0.5 x[t-1] + e[t]",
                    done, S, two_regimes, threshold_lower, done ? 100.0 * threshold_lower / done : 0.0,
                    median(ratios), reject_threshold + reject_linear,
                    done ? 100.0 * (reject_threshold + reject_linear) / done : 0.0, reject_threshold, reject_linear,
                    1000.0 * median(seconds));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int S = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (S < 1) {
        std::fputs("usage: evaluation_check [S]\n", stderr);
        return 2;
    }
    return check(S);
}
