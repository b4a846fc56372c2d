#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "model/fit.hpp"
#include "model/coefficient_inference.hpp"
#include "model/residual_diagnostics.hpp"
#include "model_fixture.hpp"
#include "numeric/distributions.hpp"
#include "numeric/student_t.hpp"
#include "design_fixture.hpp"
#include "qr_fixture.hpp"

using namespace gorva;
using test::DesignShape;
using test::lag_column;
using test::row_of;

namespace {

// Entry `col` of row i of the coefficient table (c, b_1..b_p, s, g_1..g_p) from beta and r;
// nothing where the constant option fixes it.
std::optional<double> entry(const DesignShape& s, int i, int col, const std::vector<double>& beta,
                            const std::vector<double>& r) {
    if (col == s.p + 1) return std::nullopt;
    if (col == 0) {
        if (s.option == ConstantOption::Unique) return beta[0];
        if (s.option == ConstantOption::Distinct) return beta[static_cast<std::size_t>(i)];
        return std::nullopt;
    }
    const bool level = col <= s.p;
    const int k = level ? col : col - s.p - 1;
    const int q = lag_column(s, k);
    double v = level ? beta[q] : 0.0;
    for (int m = 0; m <= i; ++m) v += level ? -beta[q + 1 + m] * r[m] : beta[q + 1 + m];
    return v;
}

struct Case {
    const char* what;
    ConstantOption option;
    std::vector<double> thresholds;
    int p_max, d;
};

const Case kCases[] = {
    {"Unique, two regimes, order 2", ConstantOption::Unique, {0.0}, 2, 1},
    {"Distinct, three regimes", ConstantOption::Distinct, {-0.2, 0.15}, 1, 1},
    {"No Constant, delay 2", ConstantOption::None, {0.05}, 2, 2},
    {"Unique, three regimes, order 2", ConstantOption::Unique, {-0.2, 0.15}, 2, 1},
};

struct Fitted {
    std::vector<double> x;
    ModelBounds bounds;
    FitInput in;
    FitResult fit;
    DesignShape shape;
    std::vector<double> r;  // r_0 .. r_{R-1}
    std::vector<std::vector<double>> X;
    std::vector<double> y;
};

Fitted fit_case(const Case& c) {
    Fitted f;
    f.x = test::two_regime_series(200, 11);
    const int n = 200;
    const auto [lo, hi] = std::minmax_element(f.x.begin(), f.x.end());
    const int R = static_cast<int>(c.thresholds.size()) + 1;
    f.bounds.n_regimes = R;
    f.bounds.bounds[0] = *lo;
    for (int j = 1; j < R; ++j) f.bounds.bounds[j] = c.thresholds[static_cast<std::size_t>(j - 1)];
    f.bounds.bounds[R] = *hi;
    f.in.n = n;
    f.in.p_max = c.p_max;
    f.in.delay = c.d;
    f.in.min_obs = 10;
    f.in.first_t = std::max(c.p_max, c.d);
    f.in.constant_option = c.option;
    f.in.criterion = Criterion::Absolute;
    f.fit = fit_threshold_model(f.x, f.bounds, f.in);
    f.shape = DesignShape{c.option, R, f.fit.order, c.d};
    f.r.assign(f.bounds.bounds.begin(), f.bounds.bounds.begin() + R);
    for (int t = f.in.first_t; t < n; ++t) {
        f.X.push_back(row_of(f.x, t, f.shape, f.r));
        f.y.push_back(f.x[t]);
    }
    return f;
}

// d entry / d beta_j and d entry / d r_m by central differences with a unit step: the entries
// are linear in each argument, so the differences are exact up to rounding.
std::vector<double> entry_gradient(const DesignShape& s, int i, int col, const std::vector<double>& beta,
                                   const std::vector<double>& r, bool with_thresholds) {
    std::vector<double> g;
    for (std::size_t j = 0; j < beta.size(); ++j) {
        auto up = beta, down = beta;
        up[j] += 1.0;
        down[j] -= 1.0;
        g.push_back((*entry(s, i, col, up, r) - *entry(s, i, col, down, r)) / 2.0);
    }
    if (with_thresholds)
        for (int m = 1; m < s.R; ++m) {
            auto up = r, down = r;
            up[m] += 1.0;
            down[m] -= 1.0;
            g.push_back((*entry(s, i, col, beta, up) - *entry(s, i, col, beta, down)) / 2.0);
        }
    return g;
}

double quadratic(const std::vector<double>& g, const std::vector<std::vector<double>>& M) {
    double sum = 0.0;
    for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = 0; j < g.size(); ++j) sum += g[i] * M[i][j] * g[j];
    return sum;
}

void expect_relative(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

}  // namespace

// The HC3 standard errors against the same QR solution: Cov = (X'X)^-1 [sum x x' (e / (1 - h))^2]
// (X'X)^-1 with the leverages h = x' (X'X)^-1 x, each entry's gradient taken numerically.
TEST(Inference, Hc3StandardErrorsMatchAnIndependentQrSolution) {
    for (const Case& c : kCases) {
        const Fitted f = fit_case(c);
        ASSERT_TRUE(f.fit.fitted()) << c.what;
        const test::QrSolution qr = test::qr_least_squares(f.X, f.y);
        const std::size_t N = f.y.size(), k = qr.beta.size();
        std::vector<std::vector<double>> meat(k, std::vector<double>(k, 0.0)), cov = meat, tmp = meat;
        for (std::size_t t = 0; t < N; ++t) {
            double fitted = 0.0, h = 0.0;
            for (std::size_t u = 0; u < k; ++u) fitted += f.X[t][u] * qr.beta[u];
            for (std::size_t u = 0; u < k; ++u)
                for (std::size_t v = 0; v < k; ++v) h += f.X[t][u] * qr.inverse[u][v] * f.X[t][v];
            const double e = (f.y[t] - fitted) / (1.0 - h);
            for (std::size_t u = 0; u < k; ++u)
                for (std::size_t v = 0; v < k; ++v) meat[u][v] += f.X[t][u] * f.X[t][v] * e * e;
        }
        for (std::size_t u = 0; u < k; ++u)
            for (std::size_t v = 0; v < k; ++v)
                for (std::size_t w = 0; w < k; ++w) tmp[u][v] += qr.inverse[u][w] * meat[w][v];
        for (std::size_t u = 0; u < k; ++u)
            for (std::size_t v = 0; v < k; ++v)
                for (std::size_t w = 0; w < k; ++w) cov[u][v] += tmp[u][w] * qr.inverse[w][v];
        const RobustStandardErrors hc3 = hc3_standard_errors(f.x, f.bounds, f.fit, f.in);
        for (int i = 0; i < f.shape.R; ++i)
            for (int col = 0; col <= 2 * f.shape.p + 1; ++col) {
                const std::string what = std::string(c.what) + ", regime " + std::to_string(i) + ", entry " +
                                         std::to_string(col);
                const std::optional<double> value = entry(f.shape, i, col, qr.beta, f.r);
                ASSERT_EQ(hc3.standard_errors[i][col].has_value(), value.has_value()) << what;
                if (!value) continue;
                const double se = std::sqrt(quadratic(entry_gradient(f.shape, i, col, qr.beta, f.r, false), cov));
                expect_relative(*hc3.standard_errors[i][col], se, 1e-7, what);
                expect_relative(*hc3.t_values[i][col], *value / se, 1e-7, what);
            }
    }
}

// The conditional standard errors, t values and p-values against a QR solution of the same
// design, with the covariance s^2 R^-1 R^-T and each entry's gradient taken numerically.
TEST(Inference, ConditionalStandardErrorsMatchAnIndependentQrSolution) {
    for (const Case& c : kCases) {
        const Fitted f = fit_case(c);
        ASSERT_TRUE(f.fit.fitted()) << c.what;
        const test::QrSolution qr = test::qr_least_squares(f.X, f.y);
        const int N = static_cast<int>(f.y.size());
        const int k = static_cast<int>(qr.beta.size());
        const CoefficientInference inf = coefficient_inference(f.x, f.bounds, f.fit, f.in);
        EXPECT_EQ(inf.degrees_of_freedom, N - k) << c.what;
        expect_relative(inf.ssr, qr.ssr, 1e-9, c.what);
        const double s2 = qr.ssr / (N - k);
        for (int i = 0; i < f.shape.R; ++i)
            for (int col = 0; col <= 2 * f.shape.p + 1; ++col) {
                const std::string what = std::string(c.what) + ", regime " + std::to_string(i) + ", entry " +
                                         std::to_string(col);
                const std::optional<double> value = entry(f.shape, i, col, qr.beta, f.r);
                ASSERT_EQ(inf.standard_errors[i][col].has_value(), value.has_value()) << what;
                EXPECT_EQ(inf.p_values[i][col].has_value(), value.has_value()) << what;
                if (!value) continue;
                expect_relative(f.fit.coefficients[i][col], *value, 1e-8, what);
                const double se = std::sqrt(s2 * quadratic(entry_gradient(f.shape, i, col, qr.beta, f.r, false),
                                                           qr.inverse));
                expect_relative(*inf.standard_errors[i][col], se, 1e-7, what);
                expect_relative(*inf.t_values[i][col], *value / se, 1e-7, what);
                expect_relative(*inf.p_values[i][col], student_t_two_sided_p(*value / se, N - k), 1e-6, what);
                // A level entry's covariance with its slope in z, from the same gradients.
                if (col > f.shape.p) continue;
                const int slope = col + f.shape.p + 1;
                const std::optional<double> slope_value = entry(f.shape, i, slope, qr.beta, f.r);
                ASSERT_EQ(inf.level_slope_covariance[i][col].has_value(), slope_value.has_value()) << what;
                if (!slope_value) continue;
                const auto gl = entry_gradient(f.shape, i, col, qr.beta, f.r, false);
                const auto gs = entry_gradient(f.shape, i, slope, qr.beta, f.r, false);
                double cov = 0.0;
                for (std::size_t u = 0; u < gl.size(); ++u)
                    for (std::size_t v = 0; v < gs.size(); ++v) cov += gl[u] * qr.inverse[u][v] * gs[v];
                EXPECT_NEAR(*inf.level_slope_covariance[i][col], s2 * cov, 1e-7 * std::max(1e-12, std::fabs(s2 * cov)) + 1e-15)
                    << what;
            }
    }
}

// The thresholds' standard errors and the joint ones: J = the design plus the derivative of the
// fitted values in each threshold by central differences (h = 1e-6; the fitted values are linear
// in r_m between sample values), Cov = s_J^2 (J'J)^-1 from a QR of J. Distinct Constant has none.
TEST(Inference, JointStandardErrorsMatchAFiniteDifferenceJacobian) {
    for (const Case& c : kCases) {
        const Fitted f = fit_case(c);
        ASSERT_TRUE(f.fit.fitted()) << c.what;
        const CoefficientInference inf = coefficient_inference(f.x, f.bounds, f.fit, f.in);
        const int R = f.shape.R;
        ASSERT_EQ(inf.threshold_standard_errors.size(), static_cast<std::size_t>(R - 1)) << c.what;
        if (c.option == ConstantOption::Distinct) {
            EXPECT_EQ(inf.joint_degrees_of_freedom, 0);
            for (const auto& se : inf.threshold_standard_errors) EXPECT_FALSE(se.has_value()) << c.what;
            for (const auto& row : inf.standard_errors_joint)
                for (const auto& se : row) EXPECT_FALSE(se.has_value()) << c.what;
            continue;
        }
        const test::QrSolution fitq = test::qr_least_squares(f.X, f.y);
        const auto fitted = [&](std::size_t row, const std::vector<double>& r) {
            const std::vector<double> xrow = row_of(f.x, f.in.first_t + static_cast<int>(row), f.shape, r);
            double v = 0.0;
            for (std::size_t j = 0; j < xrow.size(); ++j) v += fitq.beta[j] * xrow[j];
            return v;
        };
        std::vector<std::vector<double>> J = f.X;
        const double h = 1e-6;
        for (std::size_t row = 0; row < J.size(); ++row)
            for (int m = 1; m < R; ++m) {
                auto up = f.r, down = f.r;
                up[m] += h;
                down[m] -= h;
                J[row].push_back((fitted(row, up) - fitted(row, down)) / (2 * h));
            }
        const test::QrSolution jq = test::qr_least_squares(J, f.y);  // only its inverse is used
        const int N = static_cast<int>(f.y.size());
        const int kJ = static_cast<int>(J[0].size());
        EXPECT_EQ(inf.joint_degrees_of_freedom, N - kJ) << c.what;
        const double s2 = fitq.ssr / (N - kJ);
        const int k = kJ - (R - 1);
        for (int m = 0; m < R - 1; ++m) {
            ASSERT_TRUE(inf.threshold_standard_errors[m].has_value()) << c.what;
            expect_relative(*inf.threshold_standard_errors[m], std::sqrt(s2 * jq.inverse[k + m][k + m]), 1e-5,
                            c.what);
        }
        for (int i = 0; i < R; ++i)
            for (int col = 0; col <= 2 * f.shape.p + 1; ++col) {
                const std::string what = std::string(c.what) + ", joint, regime " + std::to_string(i) +
                                         ", entry " + std::to_string(col);
                ASSERT_EQ(inf.standard_errors_joint[i][col].has_value(),
                          entry(f.shape, i, col, fitq.beta, f.r).has_value())
                    << what;
                if (!inf.standard_errors_joint[i][col]) continue;
                const double se =
                    std::sqrt(s2 * quadratic(entry_gradient(f.shape, i, col, fitq.beta, f.r, true), jq.inverse));
                expect_relative(*inf.standard_errors_joint[i][col], se, 1e-5, what);
            }
    }
}

// Known values of I_x(a, b), each with its source.
TEST(SpecialFunctions, IncompleteBetaAgreesWithClosedForms) {
    // Integer a, b: I_x(a, b) = sum_{j=a}^{a+b-1} C(a+b-1, j) x^j (1-x)^(a+b-1-j) (the binomial
    // tail; DLMF 8.17.5). Both sides of the continued fraction's switch point are covered.
    const auto binomial_tail = [](int a, int b, double x) {
        const int n = a + b - 1;
        double sum = 0.0;
        for (int j = a; j <= n; ++j) {
            double choose = 1.0;
            for (int i = 1; i <= j; ++i) choose = choose * (n - j + i) / i;
            sum += choose * std::pow(x, j) * std::pow(1.0 - x, n - j);
        }
        return sum;
    };
    struct Case {
        int a, b;
        double x;
    };
    for (const Case& c : {Case{1, 1, 0.37}, Case{3, 5, 0.3}, Case{3, 5, 0.8}, Case{7, 2, 0.95}, Case{12, 30, 0.2},
                          Case{2, 9, 0.01}}) {
        EXPECT_NEAR(regularized_incomplete_beta(c.a, c.b, c.x), binomial_tail(c.a, c.b, c.x), 1e-14)
            << c.a << " " << c.b << " " << c.x;
    }
    // a = b = 1/2: the arcsine law, I_x = (2 / pi) asin(sqrt(x)).
    for (double x : {0.001, 0.25, 0.5, 0.9, 0.999})
        EXPECT_NEAR(regularized_incomplete_beta(0.5, 0.5, x), 2.0 / std::numbers::pi * std::asin(std::sqrt(x)), 1e-14)
            << x;
    EXPECT_EQ(regularized_incomplete_beta(2.0, 3.0, 0.0), 0.0);
    EXPECT_EQ(regularized_incomplete_beta(2.0, 3.0, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(regularized_incomplete_beta(2.0, 3.0, 1.5)));
    EXPECT_TRUE(std::isnan(regularized_incomplete_beta(0.0, 3.0, 0.5)));
}

TEST(SpecialFunctions, ChiSquareTailAgreesWithClosedForms) {
    // Even df = 2m: Q(m, x/2) = exp(-x/2) sum_{j<m} (x/2)^j / j! (the Poisson sum; DLMF 8.4.10).
    const auto even = [](int df, double x) {
        double term = 1.0, sum = 0.0;
        for (int j = 0; j < df / 2; ++j) {
            if (j > 0) term *= (x / 2.0) / j;
            sum += term;
        }
        return std::exp(-x / 2.0) * sum;
    };
    // Both sides of the switch from the series (x/2 < df/2 + 1) to the continued fraction.
    for (const int df : {2, 4, 10, 20, 40})
        for (const double x : {0.05, 1.0, 3.0, 9.5, 18.3, 31.4, 60.0, 120.0})
            EXPECT_NEAR(chi_square_upper_p(x, df), even(df, x), 1e-14 + 1e-12 * even(df, x)) << df << " " << x;
    // df = 1: P(|Z| >= sqrt x) = erfc(sqrt(x / 2)); df = 3 adds sqrt(2x/pi) exp(-x/2) (DLMF 8.4.6).
    for (const double x : {0.01, 0.5, 2.0, 3.84, 7.0, 25.0}) {
        EXPECT_NEAR(chi_square_upper_p(x, 1), std::erfc(std::sqrt(x / 2.0)), 1e-14) << x;
        EXPECT_NEAR(chi_square_upper_p(x, 3),
                    std::erfc(std::sqrt(x / 2.0)) + std::sqrt(2.0 * x / std::numbers::pi) * std::exp(-x / 2.0), 1e-14)
            << x;
    }
    // The 5 % critical values of printed tables.
    EXPECT_NEAR(chi_square_upper_p(3.841458820694124, 1), 0.05, 1e-12);
    EXPECT_NEAR(chi_square_upper_p(18.307038053275146, 10), 0.05, 1e-12);
    EXPECT_EQ(chi_square_upper_p(0.0, 5), 1.0);
    EXPECT_EQ(chi_square_upper_p(-1.0, 5), 1.0);
    EXPECT_TRUE(std::isnan(chi_square_upper_p(1.0, 0)));
    EXPECT_TRUE(std::isnan(regularized_upper_gamma(-1.0, 1.0)));
}

TEST(SpecialFunctions, NormalQuantileInvertsTheDistribution) {
    for (const double p : {1e-10, 0.001, 0.025, 0.3, 0.5, 0.8, 0.975, 0.999999})
        EXPECT_NEAR(0.5 * std::erfc(-normal_quantile(p) / std::sqrt(2.0)), p, 1e-15 + 1e-13 * p) << p;
    EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-14);
    EXPECT_NEAR(normal_quantile(0.5), 0.0, 1e-15);
    EXPECT_TRUE(std::isinf(normal_quantile(0.0)) && normal_quantile(0.0) < 0);
    EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
}

TEST(SpecialFunctions, StudentTTailProbabilities) {
    // Closed forms of the t distribution: 1 degree of freedom (Cauchy), P(|T| >= t) = 1 - (2/pi) atan t;
    // 2 degrees of freedom, P(|T| >= t) = 1 - t / sqrt(2 + t^2).
    for (double t : {0.0, 1e-9, 0.3, 1.0, 4.5, 60.0}) {
        EXPECT_NEAR(student_t_two_sided_p(t, 1.0), 1.0 - 2.0 / std::numbers::pi * std::atan(t), 1e-14) << t;
        EXPECT_NEAR(student_t_two_sided_p(-t, 2.0), 1.0 - t / std::sqrt(2.0 + t * t), 1e-14) << t;
    }
    // Two-sided 5 % and 1 % critical values as printed, to three decimals, in the NIST/SEMATECH
    // e-Handbook of Statistical Methods, table 1.3.6.7.2 (0.975 and 0.995 quantiles); a rounding of
    // 5e-4 in t moves p by at most 6e-5 at these degrees of freedom.
    struct Critical {
        double t, df, p;
    };
    for (const Critical& c : {Critical{2.228, 10, 0.05}, Critical{2.042, 30, 0.05}, Critical{2.845, 20, 0.01}})
        EXPECT_NEAR(student_t_two_sided_p(c.t, c.df), c.p, 6e-5) << c.t << " " << c.df;
    // Degrees of freedom up to those of the largest sample, against I_x(df/2, 1/2) at 30 digits from
    // mpmath 1.3.0: betainc(df/2, 1/2, 0, df/(df+t^2), regularized=True).
    for (const Critical& c : {Critical{4.0, 87, 0.0001326020223956612422}, Critical{2.5, 500, 0.012738575500883840396},
                              Critical{0.7, 900, 0.48410820012770550007}})
        EXPECT_NEAR(student_t_two_sided_p(c.t, c.df), c.p, 1e-11 * c.p) << c.t << " " << c.df;
    EXPECT_EQ(student_t_two_sided_p(INFINITY, 5.0), 0.0);
    EXPECT_TRUE(std::isnan(student_t_two_sided_p(NAN, 5.0)));
    EXPECT_TRUE(std::isnan(student_t_two_sided_p(1.0, 0.0)));
}

// The profile interval of a threshold: every candidate value inside it that fits has a likelihood
// ratio at most the critical value at the hull's ends, the nearest fitting candidates outside have
// more; the SSR at fixed order is the fit's own; the interval is the hull of the estimate and the
// fitting candidates between the neighbouring bounds whose ratio is at most the critical value.
TEST(Inference, ProfileIntervalsOfTheThresholds) {
    constexpr int n = 200;
    const std::vector<double> x = test::two_regime_series(n, 9);
    std::vector<double> values(x.begin(), x.end());
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    FitInput in;
    in.n = n;
    in.p_max = 1;
    in.delay = 1;
    in.min_obs = 20;
    in.first_t = 1;
    in.constant_option = ConstantOption::Unique;
    const auto at = [&](double v) {
        return static_cast<int>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
    };

    // One threshold near the true one (0), and two thresholds.
    struct Case {
        std::vector<double> thresholds;
    };
    const std::size_t V = values.size();
    const Case cases[] = {{{values[at(0.0)]}}, {{values[V * 3 / 10], values[V * 13 / 20]}}};
    for (const Case& c : cases) {
        const int R = static_cast<int>(c.thresholds.size()) + 1;
        RegimeBounds r{};
        r[0] = values.front();
        for (int m = 1; m < R; ++m) r[m] = c.thresholds[m - 1];
        r[R] = values.back();
        ModelBounds b;
        b.bounds = r;
        b.n_regimes = R;
        const FitResult fit = fit_threshold_model(x, b, in);
        ASSERT_TRUE(fit.fitted());
        const double ssr = *fixed_order_ssr(x, r, R, in, 1);
        EXPECT_NEAR(ssr, coefficient_inference(x, b, fit, in).ssr, 1e-12 * ssr);

        const auto intervals = threshold_profile_intervals(x, r, R, in, 1);
        ASSERT_EQ(intervals.size(), static_cast<std::size_t>(R - 1));
        for (int m = 1; m < R; ++m) {
            ASSERT_TRUE(intervals[m - 1].has_value());
            const ThresholdInterval v = *intervals[m - 1];
            EXPECT_LE(v.lower, r[m]);
            EXPECT_GE(v.upper, r[m]);
            EXPECT_GT(v.lower, r[m - 1]);
            EXPECT_LT(v.upper, r[m + 1]);
            const auto ratio = [&](double value) -> std::optional<double> {
                RegimeBounds moved = r;
                moved[m] = value;
                const auto s = fixed_order_ssr(x, moved, R, in, 1);
                if (!s) return std::nullopt;
                return (n - 1) * std::log(*s / ssr);
            };
            EXPECT_LE(*ratio(v.lower), kChiSquare1Quantile95);
            EXPECT_LE(*ratio(v.upper), kChiSquare1Quantile95);
            for (int j = at(v.lower) - 1; j >= 0 && values[j] > r[m - 1]; --j)
                if (const auto q = ratio(values[j])) {
                    EXPECT_GT(*q, kChiSquare1Quantile95);
                    break;
                }
            for (int j = at(v.upper) + 1; j < static_cast<int>(values.size()) && values[j] < r[m + 1]; ++j)
                if (const auto q = ratio(values[j])) {
                    EXPECT_GT(*q, kChiSquare1Quantile95);
                    break;
                }

            // The hull of the estimate and the fitting candidates with a ratio up to the critical value.
            const auto hull = [&](double critical) {
                ThresholdInterval h{r[m], r[m]};
                for (double value : values)
                    if (value > r[m - 1] && value < r[m + 1])
                        if (const auto q = ratio(value); q && *q <= critical) {
                            h.lower = std::min(h.lower, value);
                            h.upper = std::max(h.upper, value);
                        }
                return h;
            };
            for (double critical : {0.0, kChiSquare1Quantile95, 1e300}) {
                const ThresholdInterval got = *threshold_profile_intervals(x, r, R, in, 1, critical)[m - 1];
                const ThresholdInterval want = hull(critical);
                EXPECT_EQ(got.lower, want.lower) << critical;
                EXPECT_EQ(got.upper, want.upper) << critical;
                // Each end says what stopped it: the candidate just beyond it, or none before the
                // neighbouring bound. With every fit inside, the ratio stops neither end.
                const auto beyond = [&](int j) {
                    if (j < 0 || j >= static_cast<int>(values.size()) || values[j] <= r[m - 1] || values[j] >= r[m + 1])
                        return IntervalEnd::Neighbour;
                    return ratio(values[j]) ? IntervalEnd::Likelihood : IntervalEnd::NoFit;
                };
                EXPECT_EQ(got.lower_end, beyond(at(got.lower) - 1)) << critical;
                EXPECT_EQ(got.upper_end, beyond(at(got.upper) + 1)) << critical;
                if (critical == 1e300) {
                    EXPECT_NE(got.lower_end, IntervalEnd::Likelihood);
                    EXPECT_NE(got.upper_end, IntervalEnd::Likelihood);
                }
            }
        }
    }
}

// Ljung-Box and McLeod-Li on the residuals of the fitted rows only: the rows before first_t (no
// residual there) change nothing; the statistics follow their definitions written out here.
// Ljung-Box's p-value takes lags - p degrees of freedom (AR(2) here), McLeod-Li's lags.
TEST(ResidualChecks, LjungBoxAndMcLeodLiOnTheFittedRows) {
    PublishedModel m;
    m.order = 2;
    m.fit_input.n = 40;
    m.fit_input.first_t = 3;
    m.settings.model.n_autocorrelations = 6;
    m.residuals.resize(40);
    for (int t = 0; t < 40; ++t) m.residuals[t] = t < 3 ? 1e6 * (t + 1) : std::sin(0.7 * t) + 0.3 * std::cos(2.3 * t * t);
    const ResidualDiagnostics d = residual_diagnostics(m);
    ASSERT_EQ(d.n, 37);
    EXPECT_EQ(d.lags, 6);
    EXPECT_EQ(d.degrees_of_freedom, 6);
    EXPECT_EQ(d.ljung_box_degrees_of_freedom, 4);
    const auto q_statistic = [](std::vector<double> e, int L) {
        const double N = static_cast<double>(e.size());
        double mean = 0.0;
        for (double v : e) mean += v / N;
        double c0 = 0.0;
        for (double v : e) c0 += (v - mean) * (v - mean);
        double q = 0.0;
        for (int k = 1; k <= L; ++k) {
            double ck = 0.0;
            for (std::size_t t = static_cast<std::size_t>(k); t < e.size(); ++t) ck += (e[t] - mean) * (e[t - k] - mean);
            q += (ck / c0) * (ck / c0) / (N - k);
        }
        return N * (N + 2) * q;
    };
    std::vector<double> e(m.residuals.begin() + 3, m.residuals.end()), e2;
    for (double v : e) e2.push_back(v * v);
    EXPECT_NEAR(d.ljung_box, q_statistic(e, 6), 1e-10 * q_statistic(e, 6));
    EXPECT_NEAR(d.mcleod_li, q_statistic(e2, 6), 1e-10 * q_statistic(e2, 6));
    EXPECT_DOUBLE_EQ(d.ljung_box_p_value, chi_square_upper_p(d.ljung_box, 4));
    EXPECT_DOUBLE_EQ(d.mcleod_li_p_value, chi_square_upper_p(d.mcleod_li, 6));
    ASSERT_EQ(d.acf.size(), 7u);
    EXPECT_DOUBLE_EQ(d.acf[0], 1.0);

    // More lags asked for than residuals allow: at most N - 1. Too few residuals: nothing.
    m.settings.model.n_autocorrelations = 500;
    EXPECT_EQ(residual_diagnostics(m).lags, 36);
    // No more lags than coefficients: Ljung-Box has no p-value, McLeod-Li keeps its own.
    m.settings.model.n_autocorrelations = 2;
    EXPECT_TRUE(std::isnan(residual_diagnostics(m).ljung_box_p_value));
    EXPECT_FALSE(std::isnan(residual_diagnostics(m).mcleod_li_p_value));
    m.fit_input.first_t = 39;
    EXPECT_EQ(residual_diagnostics(m).n, 0);
}
