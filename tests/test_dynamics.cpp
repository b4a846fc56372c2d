// The statistics that run a fitted model forward: generalized impulse responses, simulation and
// the skeleton.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "model/impulse_response.hpp"
#include "model/one_step.hpp"
#include "model/simulate.hpp"
#include "model/skeleton.hpp"
#include "report/dynamics_report.hpp"

using namespace gorva;

namespace {

// A coefficient table of order 1, one row {c, b, g} per regime (s = 0).
dmatrix order_one(const std::vector<std::array<double, 3>>& rows) {
    const int R = static_cast<int>(rows.size());
    dmatrix m(0, R - 1, 0, 3);
    for (int i = 0; i < R; ++i) {
        m[i][0] = rows[static_cast<std::size_t>(i)][0];
        m[i][1] = rows[static_cast<std::size_t>(i)][1];
        m[i][2] = 0.0;
        m[i][3] = rows[static_cast<std::size_t>(i)][2];
    }
    return m;
}

std::vector<double> normals(int n, double sd, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, sd);
    std::vector<double> e(static_cast<std::size_t>(n));
    for (double& v : e) v = normal(rng);
    return e;
}

// The root mean square of the centred values: the responses' standard deviation.
double centred_rms(const std::vector<double>& e) {
    double mean = 0.0;
    for (const double v : e) mean += v;
    mean /= static_cast<double>(e.size());
    double s = 0.0;
    for (const double v : e) s += (v - mean) * (v - mean);
    return std::sqrt(s / static_cast<double>(e.size()));
}

// JSON on one line: every line break with the indent after it becomes one space.
std::string one_line(const std::string& json) {
    std::string out;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\n') {
            out += json[i];
            continue;
        }
        while (i + 1 < json.size() && json[i + 1] == ' ') ++i;
        if (out.back() != '{' && out.back() != '[' && i + 1 < json.size() && json[i + 1] != '}') out += ' ';
    }
    return out;
}

// `run` throws an Error of `kind` whose text holds `words`.
template <class F>
void expect_error(ErrorKind kind, const std::string& words, F run) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), kind);
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
}

}  // namespace

// For a linear AR(1) fitted by least squares the generalized response is phi^h times the shock,
// up to the Monte Carlo error of the impact draw, for every shock and both kinds of innovations.
TEST(ImpulseResponses, LinearArOneGivesPhiToTheHTimesTheShock) {
    const int n = 400;
    const std::vector<double> e = normals(n, 1.0, 11);
    std::vector<double> x(static_cast<std::size_t>(n));
    x[0] = e[0];
    for (int t = 1; t < n; ++t) x[t] = 0.2 + 0.6 * x[t - 1] + e[t];
    // The least squares fit of x[t] on 1 and x[t - 1].
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int m = n - 1;
    for (int t = 1; t < n; ++t) {
        sx += x[t - 1];
        sy += x[t];
        sxx += x[t - 1] * x[t - 1];
        sxy += x[t - 1] * x[t];
    }
    const double phi = (sxy - sx * sy / m) / (sxx - sx * sx / m);
    const double c = (sy - phi * sx) / m;
    const dmatrix coefficients = order_one({{c, phi, 0.0}});
    const OneStepModel model{coefficients, 1, 1, 1, {}};
    std::vector<double> residuals;
    for (int t = 1; t < n; ++t) residuals.push_back(x[t] - c - phi * x[t - 1]);
    const double sd = centred_rms(residuals);

    for (const InnovationSource source : {InnovationSource::Residuals, InnovationSource::Gaussian}) {
        ResponseInput in;
        in.horizon = 8;
        in.draws = 300;
        in.seed = 5;
        in.innovations = source;
        SCOPED_TRACE(source == InnovationSource::Gaussian ? "gaussian" : "residuals");
        const ImpulseResponses r = impulse_responses(model, x, residuals, in);
        EXPECT_EQ(r.histories, n);  // every impact time 1..n
        EXPECT_EQ(r.redrawn, 0);
        EXPECT_DOUBLE_EQ(r.residual_sd, sd);
        ASSERT_EQ(r.groups.size(), 4u);
        for (const ResponseGroup& g : r.groups) {
            EXPECT_EQ(g.history_regime, 1);
            ASSERT_TRUE(g.shock.has_value());
            EXPECT_EQ(g.histories, n);
            ASSERT_EQ(g.steps.size(), 8u);
            for (const ResponseStep& s : g.steps) {
                const double expected = std::pow(phi, s.horizon) * *g.shock * sd;
                // Per history the error is phi^h times the mean of `draws` impact draws.
                const double per_history = std::pow(phi, s.horizon) * sd / std::sqrt(in.draws);
                EXPECT_NEAR(s.mean, expected, 4.0 * per_history / std::sqrt(n)) << s.horizon;
                EXPECT_NEAR(s.q50, expected, 0.5 * per_history);
                EXPECT_LT(s.q05, s.q50);
                EXPECT_LT(s.q50, s.q95);
                // The spread of the histories' impact means; its own sampling error is about 5 %.
                EXPECT_NEAR(s.q95 - s.q05, 2 * 1.645 * per_history, 0.25 * 2 * 1.645 * per_history);
            }
        }
    }
}

// A two-regime model with known coefficients: the responses of histories in each regime to +2 and
// -2 standard deviations equal a plain Monte Carlo of the definition (independent means with and
// without the shock), and the two signs are not mirror images.
TEST(ImpulseResponses, TwoRegimesMatchAPlainMonteCarloOfTheDefinition) {
    const std::vector<std::array<double, 3>> rows = {{0.4, 0.7, 0.1}, {0.4, 0.2, -0.3}};
    const dmatrix coefficients = order_one(rows);
    const std::vector<double> thresholds = {0.0};
    const OneStepModel model{coefficients, 2, 1, 1, thresholds};
    const std::vector<double> residuals = normals(300, 0.5, 3);
    const double sd = centred_rms(residuals);
    const std::vector<double> series = {-3.0, 3.0};  // the range a path may not leave: [-63, 63]
    const std::vector<std::vector<double>> histories = {{-1.2}, {1.5}, {-0.5}, {0.3}, {-0.1}, {0.9}};
    const int H = 6, draws = 20000;

    ResponseInput in;
    in.horizon = H;
    in.draws = draws;
    in.seed = 9;
    in.innovations = InnovationSource::Gaussian;
    in.shocks = {2.0, -2.0};
    in.histories.given = histories;
    const ImpulseResponses r = impulse_responses(model, series, residuals, in);
    ASSERT_EQ(r.groups.size(), 4u);
    EXPECT_EQ(r.histories, 6);

    const auto f = [&](double prev) {
        const auto& row = rows[prev <= 0.0 ? 0 : 1];
        return row[0] + (row[1] + row[2] * prev) * prev;
    };
    std::mt19937_64 rng(1234);
    std::normal_distribution<double> normal(0.0, sd);
    // The plain mean of x[t + h] after the history, the impact innovation fixed or drawn.
    const auto mean_path = [&](double last, std::optional<double> impact, std::vector<double>& mean,
                               std::vector<double>& var) {
        mean.assign(H + 1, 0.0);
        var.assign(H + 1, 0.0);
        for (int r = 0; r < draws; ++r) {
            double v = f(last) + (impact ? *impact : normal(rng));
            for (int h = 1; h <= H; ++h) {
                v = f(v) + normal(rng);
                mean[h] += v;
                var[h] += v * v;
            }
        }
        for (int h = 1; h <= H; ++h) {
            mean[h] /= draws;
            var[h] = var[h] / draws - mean[h] * mean[h];
        }
    };
    for (const double shock : {2.0, -2.0}) {
        for (int regime = 1; regime <= 2; ++regime) {
            std::vector<double> response(H + 1, 0.0), error_var(H + 1, 0.0);
            int count = 0;
            for (const auto& hist : histories) {
                if ((hist.back() <= 0.0 ? 1 : 2) != regime) continue;
                ++count;
                std::vector<double> with, with_var, without, without_var;
                mean_path(hist.back(), shock * sd, with, with_var);
                mean_path(hist.back(), std::nullopt, without, without_var);
                for (int h = 1; h <= H; ++h) {
                    response[h] += with[h] - without[h];
                    error_var[h] += (with_var[h] + without_var[h]) / draws;
                }
            }
            const ResponseGroup* g = nullptr;
            for (const ResponseGroup& candidate : r.groups)
                if (candidate.history_regime == regime && candidate.shock == shock) g = &candidate;
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->histories, count);
            for (int h = 1; h <= H; ++h) {
                const double se = std::sqrt(error_var[h]) / count;
                // Both sides carry Monte Carlo error; this side's is the larger.
                EXPECT_NEAR(g->steps[static_cast<std::size_t>(h - 1)].mean, response[h] / count, 5.0 * std::sqrt(2.0) * se)
                    << "shock " << shock << " regime " << regime << " horizon " << h;
            }
        }
    }
    // The model is not linear: +2 and -2 are not mirror images at the first horizon.
    for (int regime = 1; regime <= 2; ++regime) {
        double up = 0, down = 0;
        for (const ResponseGroup& g : r.groups) {
            if (g.history_regime != regime) continue;
            (*g.shock > 0 ? up : down) = g.steps[0].mean;
        }
        EXPECT_GT(std::fabs(up + down), 0.05) << regime;
    }
}

// Histories of the data restricted to one regime and subsampled; drawn shocks make one more
// group; a given history shorter than the model's memory, or given histories with another column
// as threshold variable, are refused.
TEST(ImpulseResponses, HistorySelectionDrawnShocksAndRefusals) {
    const dmatrix coefficients = order_one({{0.4, 0.7, 0.1}, {0.4, 0.2, -0.3}});
    const std::vector<double> thresholds = {0.0};
    const std::vector<double> residuals = normals(200, 0.5, 3);
    std::vector<double> x = {0.0};
    for (int t = 1; t < 200; ++t) {
        const double prev = x.back();
        x.push_back(prev <= 0 ? 0.4 + (0.7 + 0.1 * prev) * prev + residuals[t] : 0.4 + (0.2 - 0.3 * prev) * prev + residuals[t]);
    }
    const OneStepModel model{coefficients, 2, 1, 1, thresholds};
    ResponseInput in;
    in.horizon = 3;
    in.draws = 20;
    in.shocks = {1.0};
    in.drawn_shock = true;
    in.histories.regime = 1;
    in.histories.count = 25;
    const ImpulseResponses r = impulse_responses(model, x, residuals, in);
    EXPECT_EQ(r.histories, 25);
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0].history_regime, 1);
    EXPECT_EQ(r.groups[0].shock, 1.0);
    EXPECT_EQ(r.groups[1].shock, std::nullopt);
    EXPECT_EQ(r.groups[1].histories, 25);

    ResponseInput given = in;
    given.histories = {};
    given.histories.given = {{}};
    expect_error(ErrorKind::BadSetting, "at least 1 value", [&] { impulse_responses(model, x, residuals, given); });
    // Another column: the data's histories run (its later values as observed); given ones cannot.
    const OneStepModel column{coefficients, 2, 1, 1, thresholds, x};
    ResponseInput external = in;
    external.threshold = ThresholdKind::Column;
    external.histories = {};
    const ImpulseResponses c = impulse_responses(column, x, residuals, external);
    EXPECT_EQ(c.histories, 200 - 1 - 3 + 1);  // impacts 1 .. T - 1 - H + d
    external.histories.given = {{0.5}};
    expect_error(ErrorKind::BadSetting, "threshold column", [&] { impulse_responses(column, x, residuals, external); });
}

// The simulated series follows the threshold variable's kind: every value less the model's
// prediction from the simulated values (z their lag, or their change) is one of the residuals;
// the other kind's z does not give that. Another column is refused.
TEST(Simulate, FollowsLagAndChangeAndRefusesAColumn) {
    // Regimes far apart, so that the wrong z shows.
    const dmatrix coefficients = order_one({{1.0, 0.5, 0.0}, {-1.0, -0.3, 0.05}});
    const std::vector<double> thresholds = {0.0};
    const OneStepModel model{coefficients, 2, 1, 1, thresholds};
    const std::vector<double> residuals = {-0.3, 0.1, 0.2};
    const std::vector<double> series = {0.5, -1.0, 2.0, 1.0, 0.0};
    const auto predict = [&](double z, double prev) {
        const int i = z <= 0.0 ? 0 : 1;
        return coefficients[i][0] + (coefficients[i][3] * z + coefficients[i][1]) * prev;
    };
    const auto is_residual = [&](double v) {
        for (const double e : residuals)
            if (std::fabs(v - e) < 1e-12) return true;
        return false;
    };
    for (const ThresholdKind kind : {ThresholdKind::Lag, ThresholdKind::Difference}) {
        SimulationInput in;
        in.n = 300;
        in.burn_in = 7;
        in.seed = 4;
        in.threshold = kind;
        const Simulation s = simulate_model(model, series, residuals, in);
        ASSERT_EQ(s.values.size(), 300u);
        EXPECT_EQ(s.seed, 4u);
        EXPECT_EQ(s.restarts, 0);
        int own = 0, other = 0;
        for (std::size_t t = 2; t < s.values.size(); ++t) {
            const double lag = s.values[t - 1], change = s.values[t - 1] - s.values[t - 2];
            const double z = kind == ThresholdKind::Lag ? lag : change;
            const double wrong = kind == ThresholdKind::Lag ? change : lag;
            own += is_residual(s.values[t] - predict(z, lag)) ? 1 : 0;
            other += is_residual(s.values[t] - predict(wrong, lag)) ? 1 : 0;
        }
        EXPECT_EQ(own, 298);
        EXPECT_LT(other, 250);
        // The seed decides the draws.
        EXPECT_EQ(simulate_model(model, series, residuals, in).values, s.values);
        in.seed = 5;
        EXPECT_NE(simulate_model(model, series, residuals, in).values, s.values);
    }

    // Gaussian innovations have the residuals' standard deviation.
    SimulationInput gaussian;
    gaussian.n = 20000;
    gaussian.innovations = InnovationSource::Gaussian;
    const Simulation g = simulate_model(model, series, residuals, gaussian);
    double squares = 0.0;
    for (std::size_t t = 1; t < g.values.size(); ++t) {
        const double e = g.values[t] - predict(g.values[t - 1], g.values[t - 1]);
        squares += e * e;
    }
    EXPECT_NEAR(std::sqrt(squares / (g.values.size() - 1)), centred_rms(residuals), 0.01 * centred_rms(residuals));

    SimulationInput column;
    column.n = 10;
    column.threshold = ThresholdKind::Column;
    expect_error(ErrorKind::Run, "another column", [&] { simulate_model(model, series, residuals, column); });
}

// An explosive model is restarted, counted, and given up after the limit.
TEST(Simulate, ExplosiveModelGivesUp) {
    const dmatrix coefficients = order_one({{0.0, 1.5, 0.0}});
    const OneStepModel model{coefficients, 1, 1, 1, {}};
    const std::vector<double> series = {1.0, -1.0, 0.5};
    SimulationInput in;
    in.n = 100;
    expect_error(ErrorKind::Run, "ran away 100 times",
                 [&] { simulate_model(model, series, std::vector<double>{-0.1, 0.1}, in); });
}

// The skeleton's end states on maps with known answers: the quadratic map x -> 1 - a x^2 (c = 1,
// b = 0, g = -a, split at 0.5 into two regimes with the same coefficients) has a stable 2-cycle
// {(1 - sqrt(4a - 3)) / 2a, (1 + sqrt(4a - 3)) / 2a} for 0.75 < a < 1.25; a contraction has a
// fixed point; an expansion diverges.
TEST(Skeleton, FixedPointCycleAndDivergence) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> rows;
        SkeletonKind kind;
        std::vector<double> values;
        std::vector<int> regimes;
    };
    const double s = std::sqrt(4 * 1.2 - 3);
    const std::vector<Case> cases = {
        {"superstable 2-cycle", {{1, 0, -1}, {1, 0, -1}}, SkeletonKind::Cycle, {0.0, 1.0}, {2, 1}},
        {"stable 2-cycle", {{1, 0, -1.2}, {1, 0, -1.2}}, SkeletonKind::Cycle, {(1 - s) / 2.4, (1 + s) / 2.4}, {2, 1}},
        {"fixed point", {{1, 0.5, 0}, {1, 0.5, 0}}, SkeletonKind::FixedPoint, {2.0}, {2}},
        {"divergence", {{1, 1.5, 0}, {1, 1.5, 0}}, SkeletonKind::Divergence, {}, {}},
    };
    const std::vector<double> thresholds = {0.5};
    const std::vector<double> series = {-0.5, 0.2, 1.2, 0.7};
    for (const Case& c : cases) {
        const dmatrix coefficients = order_one(c.rows);
        const OneStepModel model{coefficients, 2, 1, 1, thresholds};
        SkeletonInput in;
        in.grid = 5;
        const Skeleton sk = model_skeleton(model, series, in);
        const SkeletonEnd& end = sk.from_last;
        EXPECT_EQ(end.kind, c.kind) << c.name;
        ASSERT_EQ(end.values.size(), c.values.size()) << c.name;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(end.values[i], c.values[i], 1e-9) << c.name;
        EXPECT_EQ(end.regimes, c.regimes) << c.name;
        EXPECT_EQ(end.period, static_cast<int>(c.values.size())) << c.name;
        if (c.kind == SkeletonKind::Cycle) {
            EXPECT_NEAR(end.amplitude, 0.5 * (c.values[1] - c.values[0]), 1e-9);
        }
        // The path for a chart starts from the last value read.
        ASSERT_FALSE(sk.path.empty());
        const double z = series.back();
        EXPECT_DOUBLE_EQ(sk.path[0], c.rows[0][0] + (c.rows[0][1] + c.rows[0][2] * z) * z) << c.name;
        // Every constant start of the grid over [-0.5, 1.2] reaches the same attractor.
        ASSERT_EQ(sk.from_grid.size(), 5u);
        ASSERT_EQ(sk.attractors.size(), 1u) << c.name;
        EXPECT_EQ(sk.attractors[0].starts, 5);
        EXPECT_EQ(sk.attractors[0].end.kind, c.kind);
    }

    const dmatrix coefficients = order_one({{1, 0, -1}});
    expect_error(ErrorKind::Run, "another column", [&] {
        model_skeleton(OneStepModel{coefficients, 1, 1, 1, {}}, series, SkeletonInput{ThresholdKind::Column});
    });
}

// The JSON rows and report sections: one row per regime, shock and horizon with the shock in
// standard deviations or "residual"; the skeleton's kind, period, values and regimes.
TEST(DynamicsReport, JsonRowsAndSections) {
    ImpulseResponses r;
    r.horizon = 2;
    r.draws = 10;
    r.residual_sd = 0.5;
    r.histories = 3;
    r.groups.push_back({1, 2.0, 3, {{1, 0.75, 0.5, 0.7, 1.0}, {2, 0.25, 0.125, 0.25, 0.5}}});
    r.groups.push_back({2, std::nullopt, 1, {{1, -0.5, -0.5, -0.5, -0.5}, {2, 0.0, 0.0, 0.0, 0.0}}});
    EXPECT_EQ(one_line(impulse_responses_json(r)),
              "[{\"history_regime\": 1, \"shock\": 2, \"horizon\": 1, \"mean\": 0.75, \"q05\": 0.5, \"q50\": 0.7, "
              "\"q95\": 1}, {\"history_regime\": 1, \"shock\": 2, \"horizon\": 2, \"mean\": 0.25, \"q05\": 0.125, "
              "\"q50\": 0.25, \"q95\": 0.5}, {\"history_regime\": 2, \"shock\": \"residual\", \"horizon\": 1, "
              "\"mean\": -0.5, \"q05\": -0.5, \"q50\": -0.5, \"q95\": -0.5}, {\"history_regime\": 2, \"shock\": "
              "\"residual\", \"horizon\": 2, \"mean\": 0, \"q05\": 0, \"q50\": 0, \"q95\": 0}]");
    const std::string text = impulse_responses_text(r);
    EXPECT_NE(text.find("Histories in regime 1 (3), shock +2 s.d."), std::string::npos) << text;
    EXPECT_NE(text.find("Histories in regime 2 (1), shock residual drawn from the residuals"), std::string::npos);
    EXPECT_EQ(shock_label(-1.0), "-1");
    EXPECT_EQ(shock_label(0.5), "+0.5");

    Simulation sim{{1.5, -0.25}, 42, 0};
    EXPECT_EQ(one_line(simulation_json(sim)), "{\"values\": [1.5, -0.25], \"seed\": 42, \"restarts\": 0}");

    Skeleton sk;
    sk.from_last = {SkeletonKind::Cycle, 2, {0.0, 1.0}, {2, 1}, 0.5, 2150};
    sk.path = {1.0, 0.0};
    sk.path_regimes = {1, 2};
    const std::string json = one_line(skeleton_json(sk));
    EXPECT_NE(json.find("{\"kind\": \"cycle\", \"period\": 2, \"values\": [0, 1], \"regimes\": [2, 1], \"amplitude\": 0.5"),
              std::string::npos)
        << json;
    EXPECT_NE(skeleton_text(sk).find("limit cycle of period 2, amplitude 0.5"), std::string::npos);
}
