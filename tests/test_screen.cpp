#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "model/assess.hpp"
#include "model/bounds.hpp"
#include "model/coefficient_inference.hpp"
#include "model/fit.hpp"
#include "model/screen.hpp"
#include "model_fixture.hpp"

using namespace gorva;

namespace {

struct Series {
    const char* name;
    std::vector<double> x;
    double width;    // largest width of the bounds relative to the fitness
    double bounded;  // smallest share of the candidates not rejected that the bounds decide
};

// The two-regime series as is, rounded to one decimal (many ties, thresholds of equal value), and
// scaled and shifted (large values, small coefficients: the cancellation in the sums widens the
// bounds).
std::vector<Series> screen_series(int length) {
    const std::vector<double> x = test::two_regime_series(length, 3);
    std::vector<double> rounded = x, shifted = x;
    for (double& v : rounded) v = std::round(v * 10.0) / 10.0;
    for (double& v : shifted) v = 1000.0 + 250.0 * v;
    return {{"plain", x, 1e-8, 0.9}, {"rounded", rounded, 1e-8, 0.9}, {"shifted", shifted, 1e-5, 0.5}};
}

}  // namespace

// Every candidate's bounds hold the fitness the fit and the assessment give it, and are tight
// enough to rule out nearly every candidate; a rejection is the fit's own. Candidates with one to
// three thresholds, every constant option, both criteria, series with ties and with large values.
TEST(FitnessScreen, BoundsHoldTheExactFitness) {
    constexpr int n = 120;
    struct Case {
        ConstantOption option;
        Criterion criterion;
        int delay, p_max;
    };
    const Case cases[] = {
        {ConstantOption::Distinct, Criterion::Relative, 1, 3}, {ConstantOption::Unique, Criterion::Absolute, 2, 4},
        {ConstantOption::None, Criterion::Relative, 1, 2},     {ConstantOption::RemoveMean, Criterion::Absolute, 3, 3},
    };
    for (const Series& s : screen_series(n)) {
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return s.x[a] < s.x[b]; });
        for (const Case& c : cases) {
            FitInput fit;
            fit.n = n;
            fit.p_max = c.p_max;
            fit.delay = c.delay;
            fit.min_obs = 15;
            fit.first_t = std::max(c.p_max, c.delay);
            fit.constant_option = c.option;
            fit.criterion = c.criterion;
            AssessInput assess;
            assess.n = n;
            assess.t0 = c.p_max;
            assess.delay = c.delay;
            FitnessScreen screen(s.x, fit, assess, 4);
            int tried = 0, bounded = 0, rejected = 0;
            std::vector<int> genes(n);
            const auto check = [&](std::initializer_list<int> positions) {
                std::fill(genes.begin(), genes.end(), 0);
                genes.front() = genes.back() = 1;
                for (int q : positions) genes[q] = 1;
                const ModelBounds b = bounds_from_chromosome(s.x, genes, order, n);
                const ScreenResult got = screen.screen(b.bounds, b.n_regimes);
                const FitResult exact = fit_threshold_model(s.x, b, fit);
                ++tried;
                if (got.verdict == ScreenVerdict::Rejected) {
                    ++rejected;
                    ASSERT_EQ(exact.rejection, FitRejection::RegimeTooSmall) << s.name;
                    return;
                }
                ASSERT_NE(exact.rejection, FitRejection::RegimeTooSmall) << s.name;
                if (got.verdict != ScreenVerdict::Bounded) return;
                ++bounded;
                ASSERT_TRUE(exact.fitted()) << s.name;
                const double f = *assess_model(s.x, order, b, exact, assess).fitness;
                ASSERT_LE(got.lower, f) << s.name << " option " << static_cast<int>(c.option);
                ASSERT_GE(got.upper, f) << s.name << " option " << static_cast<int>(c.option);
                ASSERT_LT(got.upper - got.lower, s.width * f) << s.name;
            };
            for (int q1 = 5; q1 < n - 5; q1 += 2) {
                check({q1});
                for (int q2 = q1 + 9; q2 < n - 5; q2 += 7) {
                    check({q1, q2});
                    for (int q3 = q2 + 11; q3 < n - 5; q3 += 13) check({q1, q2, q3});
                }
            }
            EXPECT_GT(rejected, 0) << s.name;
            EXPECT_GT(bounded, (tried - rejected) * s.bounded) << s.name;
        }
    }
}

// Sweeping the last threshold over one factorization of the others' columns bounds the SSR that
// the fit at fixed order gives every candidate, as the screen of the whole candidate does; a
// screen reset to another series gives the bounds of a screen built for it.
TEST(FitnessScreen, SweptBoundsHoldTheFixedOrderSsr) {
    constexpr int n = 120;
    const ConstantOption options[] = {ConstantOption::Distinct, ConstantOption::Unique, ConstantOption::None,
                                      ConstantOption::RemoveMean};
    const std::vector<Series> all = screen_series(n);
    for (const Series& s : all) {
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return s.x[a] < s.x[b]; });
        for (const ConstantOption option : options) {
            FitInput fit;
            fit.n = n;
            fit.p_max = 3;
            fit.delay = 1;
            fit.min_obs = 15;
            fit.first_t = 3;
            fit.constant_option = option;
            AssessInput assess;
            assess.n = n;
            assess.t0 = 3;
            assess.delay = 1;
            // Built for another series first, then reset to this one.
            FitnessScreen screen(all[(&s - all.data() + 1) % all.size()].x, fit, assess, 4);
            screen.reset(s.x);
            FitnessScreen fresh(s.x, fit, assess, 4);
            int bounded = 0, tried = 0;
            for (int p = 1; p <= 3; p += 2) {
                for (int k = 1; k <= 3; ++k) {
                    const int R = k + 1;
                    RegimeBounds b{};
                    b[0] = s.x[order[0]];
                    b[R] = s.x[order[n - 1]];
                    if (k >= 2) b[1] = s.x[order[30]];
                    if (k >= 3) b[2] = s.x[order[55]];
                    ASSERT_TRUE(screen.begin_sweep(b, R, p));
                    for (int q = k == 1 ? 5 : k == 2 ? 40 : 65; q < n - 5; q += 3) {
                        b[k] = s.x[order[q]];
                        const auto got = screen.sweep_ssr(b[k]);
                        const auto exact = fixed_order_ssr(s.x, b, R, fit, p);
                        ++tried;
                        if (!exact) {
                            ASSERT_FALSE(got) << s.name;
                            continue;
                        }
                        const auto whole = fresh.ssr_bounds(b, R, p);
                        if (!got) continue;
                        ++bounded;
                        ASSERT_LE(got->lower, *exact) << s.name << " k " << k << " q " << q;
                        ASSERT_GE(got->upper, *exact) << s.name << " k " << k << " q " << q;
                        ASSERT_TRUE(whole);
                        ASSERT_LT(got->upper - got->lower, 4.0 * (whole->upper - whole->lower) + 1e-300);
                    }
                }
            }
            EXPECT_GT(bounded, tried * 0.5) << s.name;
            // The reset screen and a fresh one: the same doubles.
            for (int q1 = 20; q1 < n - 20; q1 += 9) {
                RegimeBounds b{};
                b[0] = s.x[order[0]];
                b[1] = s.x[order[q1]];
                b[2] = s.x[order[n - 1]];
                const ScreenResult x = screen.screen(b, 2), y = fresh.screen(b, 2);
                EXPECT_EQ(x.verdict, y.verdict);
                EXPECT_EQ(x.lower, y.lower);
                EXPECT_EQ(x.upper, y.upper);
            }
        }
    }
}
