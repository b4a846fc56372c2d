// Checks of simulation from a fitted model and of its skeleton.
//
//   dynamics_check recovery [N] [S] [model]
//       N (default 5000) values simulated with seed S (default 1) from a fitted model, refitted by
//       the exhaustive search with as many regimes and the same order range, delay, min_obs and
//       constant option; says whether each threshold of the fitted model lies inside the refit's
//       profile interval. `model` "two-regime" (default): the exhaustive fit (one threshold,
//       p = 1, d = 1, Unique Constant, min_obs 30) to 450 values of the continuous model
//       x[t] = 0.2 + (0.6 - 0.9 (x[t-1])^+) x[t-1] + e[t], e ~ N(0, 1) (std::mt19937_64, seed 7);
//       "lynx": the lynx fit below (its paths run away: see the restarts).
//       Measured: seeds 1 to 20, N = 5000, two-regime: the fitted threshold -0.43755 inside the
//       refit's profile interval for all 20 (5 s a seed); lynx: no simulation of 5014 values, its
//       paths ran away 100 times (about one runaway per 500 to 1000 steps: the coefficients grow
//       linearly with z beyond the values read).
//   dynamics_check skeleton [G]
//       the skeleton of the log10 lynx series' fit with the settings of the README (seed 1,
//       n_observations 100, n_predictions 14, min_obs 20, delay 2, max_ar_order 2, the genetic
//       search) from its last values and from G (default 21) constant starts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.hpp"
#include "base/error.hpp"
#include "base/setting_values.hpp"
#include "numeric/format.hpp"
#include "report/dynamics_report.hpp"
#include "run/model_dynamics.hpp"

namespace {

using namespace gorva;

Settings lynx_settings() {
    return settings_from_pairs({{"course_file", "LynxCanadian.txt"},
                                {"n_observations", "100"},
                                {"n_predictions", "14"},
                                {"min_obs", "20"},
                                {"delay", "2"},
                                {"max_ar_order", "2"}});
}

PublishedModel published(const Request& r, const char* name) {
    Observer quiet;
    const Analysis a = analyse(r, quiet);
    if (!a.report.model) {
        std::fprintf(stderr, "no model fitted to the %s series\n", name);
        std::exit(1);
    }
    return *a.report.model;
}

PublishedModel lynx_model() {
    Request r;
    r.settings = lynx_settings();
    r.options.set("workdir", 0, GORVA_EXAMPLES);
    r.options.set("seed", 1);
    r.replace_result_files = false;
    return published(r, "lynx");
}

Settings two_regime_settings(int n, int held_out) {
    return settings_from_pairs({{"n_observations", std::to_string(n)},
                                {"n_predictions", std::to_string(held_out)},
                                {"select_model", "2"},
                                {"max_regimes", "2"},
                                {"max_ar_order", "1"},
                                {"delay", "1"},
                                {"min_obs", "30"},
                                {"constant_option", "1"}});
}

PublishedModel two_regime_model() {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0};
    for (int t = 1; t < 100 + 464; ++t) {
        const double z = x.back();
        x.push_back(0.2 + (0.6 - 0.9 * std::max(z, 0.0)) * z + e(rng));
    }
    Request r;
    r.settings = two_regime_settings(450, 14);
    r.input.values = std::vector<double>(x.end() - 464, x.end());
    r.replace_result_files = false;
    return published(r, "two-regime");
}

void print_model(const char* name, const PublishedModel& m) {
    std::printf("%s: %zu regimes, order %d, delay %d, thresholds", name, m.coefficients.size(), m.order,
                m.fit_input.delay);
    for (const double r : m.thresholds) std::printf(" %s", shortest(r).c_str());
    std::printf("\n");
}

int recovery(int N, std::uint64_t seed, const std::string& which) {
    const bool is_lynx = which == "lynx";
    const PublishedModel lynx = is_lynx ? lynx_model() : two_regime_model();
    print_model(is_lynx ? "lynx fit" : "two-regime fit", lynx);
    const int held_out = 14;
    Simulation sim;
    try {
        sim = simulate_published(lynx, N + held_out, seed);
    } catch (const Error& e) {
        std::printf("no simulation: %s\n", e.what());
        return 1;
    }
    std::printf("simulated %d + %d values (seed %llu, %d restarts)\n", N, held_out,
                static_cast<unsigned long long>(seed), sim.restarts);

    Request r;
    r.settings = lynx.settings;
    ModelParameters& m = r.settings.model;
    m.n_observations = N;
    m.n_predictions = held_out;
    m.select_model = static_cast<int>(ModelSelection::Exhaustive);
    m.max_regimes = static_cast<int>(lynx.coefficients.size());
    r.input.values = sim.values;
    r.options.set("standard_errors", 0);
    r.replace_result_files = false;
    Observer quiet;
    const Analysis a = analyse(r, quiet);
    if (!a.report.model) {
        std::printf("no model fitted to the simulated series\n");
        return 1;
    }
    const PublishedModel& refit = *a.report.model;
    print_model("refit", refit);
    const auto& intervals = refit.inference.threshold_intervals;
    int inside = 0;
    for (std::size_t j = 0; j < lynx.thresholds.size(); ++j) {
        const double r0 = lynx.thresholds[j];
        if (j >= intervals.size() || !intervals[j]) {
            std::printf("r%zu %s: no profile interval in the refit\n", j + 1, shortest(r0).c_str());
            continue;
        }
        const bool in = intervals[j]->lower <= r0 && r0 <= intervals[j]->upper;
        inside += in ? 1 : 0;
        std::printf("r%zu %s: refit %s, profile interval [%s, %s]: %s\n", j + 1, shortest(r0).c_str(),
                    j < refit.thresholds.size() ? shortest(refit.thresholds[j]).c_str() : "-",
                    shortest(intervals[j]->lower).c_str(), shortest(intervals[j]->upper).c_str(),
                    in ? "inside" : "OUTSIDE");
    }
    std::printf("%d of %zu thresholds inside their profile intervals\n", inside, lynx.thresholds.size());
    return inside == static_cast<int>(lynx.thresholds.size()) ? 0 : 1;
}

int skeleton(int grid) {
    const PublishedModel lynx = lynx_model();
    print_model("lynx fit", lynx);
    const Skeleton s = skeleton_published(lynx, grid);
    std::printf("%s", skeleton_text(s).c_str());
    if (s.from_last.kind == SkeletonKind::Cycle) std::printf("period %d years\n", s.from_last.period);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "recovery")
        return recovery(argc > 2 ? std::atoi(argv[2]) : 5000, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1,
                        argc > 4 ? argv[4] : "two-regime");
    if (what == "skeleton") return skeleton(argc > 2 ? std::atoi(argv[2]) : 21);
    std::fprintf(stderr, "usage: dynamics_check recovery [N] [seed] [two-regime | lynx] | skeleton [grid]\n");
    return 2;
}
