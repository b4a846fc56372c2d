// Simulation checks of the model choices, on series drawn here with fixed seeds (std::mt19937_64,
// Gaussian shocks, 100 values of burn-in dropped), printed with the settings used:
//
//   selection_check garch [S] [B]   rejection rate at 5 % of the linearity test, classical and
//                                   robust (--robust), on S (default 200) AR(1) series of 450
//                                   values with GARCH(1,1) errors (omega 0.1, alpha 0.15,
//                                   beta 0.8), B (default 199) replications; then the robust
//                                   test's power on the same errors with a threshold effect
//   selection_check regimes [S] [B]  --select-regimes --set max_regimes=3 (exhaustive): the regime
//                                   count chosen on S (default 100) linear AR(1) series (phi 0.5)
//                                   and S series with one threshold, N = 450, B (default 199)
//   selection_check delay [S]       --select-delay 3 on S (default 40) series whose true delay
//                                   is 2: how often each delay is chosen on the common rows (and,
//                                   for comparison, by each delay's own run), and whether every
//                                   delay's rows were equal

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/setting_values.hpp"
#include "model/linearity.hpp"
#include "model/robust_tests.hpp"
#include "run/delay_selection.hpp"
#include "run/estimation.hpp"
#include "run/regime_tests.hpp"

namespace {

using namespace gorva;

// x[t] = 0.2 + a x[t-1] + e[t], a = 0.5 for x[t-1] <= 0 and 0.5 - b above, e[t] = s[t] u[t] with
// s[t]^2 = 0.1 + 0.15 e[t-1]^2 + 0.8 s[t-1]^2, u ~ N(0, 1); b = 0 is the linear AR(1).
std::vector<double> garch_series(int length, double bend, std::mt19937_64& rng) {
    std::normal_distribution<double> u(0.0, 1.0);
    std::vector<double> x{0.0};
    double s2 = 0.1 / (1.0 - 0.15 - 0.8), e = 0.0;
    for (int t = 1; t < length + 100; ++t) {
        s2 = 0.1 + 0.15 * e * e + 0.8 * s2;
        e = std::sqrt(s2) * u(rng);
        const double z = x.back();
        x.push_back(0.2 + (z <= 0.0 ? 0.5 : 0.5 - bend) * z + e);
    }
    return {x.end() - length, x.end()};
}

FitInput input(int n, int p_max) {
    FitInput in;
    in.n = n;
    in.p_max = p_max;
    in.delay = 1;
    in.min_obs = 30;
    in.first_t = p_max;
    in.constant_option = ConstantOption::Unique;
    in.criterion = Criterion::Relative;
    return in;
}

int garch(int S, int B) {
    const int n = 450;
    for (const double bend : {0.0, 0.7}) {
        int classical = 0, robust = 0, done = 0;
        for (int s = 0; s < S; ++s) {
            std::mt19937_64 rng(31000 + s);
            const std::vector<double> x = garch_series(n, bend, rng);
            LinearityInput in;
            in.fit = input(n, 2);
            in.replications = B;
            in.seed = 41000 + s;
            const LinearityTest r = robust_linearity_test(x, in);
            if (r.failure != LinearityFailure::None) continue;
            ++done;
            robust += r.p_value <= 0.05;
            if (bend == 0.0) classical += linearity_test(x, in).p_value <= 0.05;
        }
        if (bend == 0.0)
            std::printf("size under GARCH(1,1) errors: %d AR(1) series of %d values (phi 0.5, Unique Constant, p_max 2, "
                        "B = %d): rejected at 5 %% by the classical test in %.1f %%, by the robust test in %.1f %%\n",
                        done, n, B, 100.0 * classical / done, 100.0 * robust / done);
        else
            std::printf("power under GARCH(1,1) errors: %d series x[t] = 0.2 + a x[t-1] + e[t], a = 0.5 for x[t-1] <= 0, "
                        "%.1f above, of %d values, B = %d: rejected at 5 %% by the robust test in %.1f %%\n",
                        done, 0.5 - bend, n, B, 100.0 * robust / done);
    }
    return 0;
}

// x[t] = 0.2 + 0.5 x[t-1] - 0.6 max(x[t-2], 0) + e[t], e ~ N(0, 1): a threshold at 0 of the
// model's own kind on z = x[t-2] (the slope of the regime's constant in z changes from 0 to -0.6,
// continuously at 0).
std::vector<double> delay_two(int length, std::mt19937_64& rng) {
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0, 0.0};
    for (int t = 2; t < length + 100; ++t) {
        const double z = x[x.size() - 2];
        x.push_back(0.2 + 0.5 * x.back() - 0.6 * std::max(z, 0.0) + e(rng));
    }
    return {x.end() - length, x.end()};
}

int delay(int S) {
    Settings settings = first_run_settings();
    ModelParameters& mp = settings.model;
    mp.n_observations = 450;
    mp.n_predictions = 0;
    mp.max_ar_order = 2;
    mp.max_regimes = 2;
    mp.select_model = static_cast<int>(ModelSelection::Exhaustive);
    settings.model_set = settings.ga_set = 1;
    std::vector<int> common(4, 0), own(4, 0);
    int equal_rows = 0;
    for (int s = 0; s < S; ++s) {
        std::mt19937_64 rng(51000 + s);
        const std::vector<double> x = delay_two(450, rng);
        SilentToolkit quiet;
        const DelaySelection chosen = select_delay(settings, {}, false, x, 1, 3, &quiet);
        ++common[chosen.best.outcome.plan.fit.delay];
        bool equal = true;
        for (const DelayScore& d : chosen.delays) equal = equal && d.rows == chosen.delays.front().rows;
        equal_rows += equal;
        // Each delay's own run, as the choice was made before.
        int best = 0;
        double best_fitness = 0.0;
        for (int d = 1; d <= 3; ++d) {
            Settings one = settings;
            one.model.delay = d;
            ResultTexts texts;
            const double f = estimate(resolve(one), x, 1, texts, &quiet).outcome.fitness;
            if (best == 0 || f > best_fitness) best = d, best_fitness = f;
        }
        ++own[best];
    }
    std::printf("--select-delay 3 on %d series of 450 values with true delay 2 (x[t] = 0.2 + 0.5 x[t-1] "
                "- 0.6 max(x[t-2], 0) + e[t]; exhaustive, max_regimes 2, max_ar_order 2, Distinct Constant): common rows chose "
                "delay 1/2/3 in %d/%d/%d, each delay's own rows in %d/%d/%d; rows equal in %d of %d\n",
                S, common[1], common[2], common[3], own[1], own[2], own[3], equal_rows, S);
    return 0;
}

// x[t] = 0.2 + a x[t-1] + e[t], e ~ N(0, 1), a = phi = 0.5, or with a threshold at 0 of the
// model's own kind (the lag coefficient continuous in z = x[t-1], its slope changing at 0):
// a = 0.6 - 0.9 max(z, 0).
std::vector<double> regime_series(int length, bool threshold, std::mt19937_64& rng) {
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0};
    for (int t = 1; t < length + 100; ++t) {
        const double z = x.back();
        x.push_back(0.2 + (threshold ? 0.6 - 0.9 * std::max(z, 0.0) : 0.5) * z + e(rng));
    }
    return {x.end() - length, x.end()};
}

int regimes(int S, int B) {
    Settings settings = first_run_settings();
    ModelParameters& mp = settings.model;
    mp.n_observations = 450;
    mp.n_predictions = 0;
    mp.max_regimes = 3;
    mp.select_model = static_cast<int>(ModelSelection::Exhaustive);
    settings.model_set = settings.ga_set = 1;
    for (const bool threshold : {false, true}) {
        std::vector<int> chosen(5, 0);
        for (int s = 0; s < S; ++s) {
            std::mt19937_64 rng((threshold ? 72000 : 71000) + s);
            const std::vector<double> x = regime_series(450, threshold, rng);
            SilentToolkit quiet;
            ResultTexts texts;
            const RunOutcome run = estimate(resolve(settings), x, 1, texts, &quiet).outcome;
            if (!run.model) continue;
            ++chosen[regime_tests(*run.model, B, 81000 + s, true).chosen];
        }
        std::printf("--select-regimes, max_regimes 3, B = %d, on %d %s (N = 450, first-run settings otherwise: "
                    "max_ar_order 4, min_obs 30, Distinct Constant): 1/2/3 regimes chosen in %d/%d/%d\n",
                    B, S,
                    threshold ? "series x[t] = 0.2 + a x[t-1] + e[t], a = 0.6 - 0.9 max(x[t-1], 0)"
                              : "linear AR(1) series (phi 0.5)",
                    chosen[1], chosen[2], chosen[3]);
        std::fflush(stdout);
    }
    return 0;
}

int argument(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "garch") return garch(argument(argc, argv, 2, 200), argument(argc, argv, 3, 199));
    if (mode == "delay") return delay(argument(argc, argv, 2, 40));
    if (mode == "regimes") return regimes(argument(argc, argv, 2, 100), argument(argc, argv, 3, 199));
    std::fputs("usage: selection_check garch [S] [B] | regimes [S] [B] | delay [S]\n", stderr);
    return 2;
}
