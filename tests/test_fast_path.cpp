// The fast search path against the plain one: every configuration of the table runs through both,
// and every double of the outcome (what gorva-batch prints as JSON), every text, message and
// result file must be the same to the last bit and byte.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "ga/chromosome.hpp"
#include "ga/packed_population.hpp"
#include "ga/operators.hpp"
#include "model/fast_fit.hpp"
#include "model/fit.hpp"
#include "model_fixture.hpp"
#include "numeric/random.hpp"
#include "run/estimation.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// One row of the comparison table. The name ends up in the failure trace, set changes the settings
// after the defaults are in place, and prepare, where given, puts further files or obstacles into
// the run's directory before the run starts.
struct Config {
    const char* name;
    std::function<void(Settings&)> set;
    std::function<void(const test::TempDir&)> prepare = {};
};

// All that one run leaves behind for comparison. When the run ends in a RunError, outcome stays
// empty and error holds the message; texts, messages, refreshes and files are filled in either
// case.
struct Run {
    std::optional<RunOutcome> outcome;
    std::string error;
    ResultTexts texts;
    std::vector<std::string> messages;
    std::size_t refreshes = 0;
    std::vector<std::pair<std::string, std::string>> files;
};

// Runs one configuration from scratch in its own directory with its own Context, so nothing
// written by the fast run can reach the plain one. Apart from the directory, plain_path is the
// only input that differs between the two calls.
Run run(const Config& c, bool plain) {
    test::TempDir dir;
    for (const char* f : {"ExchangeRate.txt", "LynxCanadian.txt"})
        std::filesystem::copy_file(std::filesystem::path(GORVA_EXAMPLES) / f, dir.path() / f);
    // An empty std::function tests false, so rows without a prepare step skip this. It runs after
    // the example files are copied.
    if (c.prepare) c.prepare(dir);
    test::RecordingToolkit toolkit;
    Context ctx;
    ctx.settings.apply_first_run_rule();
    ctx.settings.model_set = ctx.settings.ga_set = 1;
    // The configuration comes last, so its values win over the first-run rule and the two flags
    // above.
    c.set(ctx.settings);
    ctx.toolkit = &toolkit;
    ctx.work_dir = dir.path();
    // A constant clock gives both runs the same time, so a value taken from it cannot make them
    // differ.
    ctx.clock = [] { return std::int64_t{777}; };
    ctx.plain_path = plain;
    Run r;
    // Only RunError counts as a result to compare. Another exception leaves the function and fails
    // the test.
    try {
        r.outcome = estimation_run(ctx);
    } catch (const RunError& e) {
        r.error = e.what();
    }
    r.texts = ctx.texts;
    r.messages = toolkit.messages;
    r.refreshes = toolkit.refreshes.size();
    // Files that do not exist are left out of the list, so a file written by only one path shows
    // up as a difference between the two lists.
    for (const char* f : {"Residuals.txt", "Output.xls", "Predictions.txt", "Gorva/Output/Residuals.txt"})
        if (std::filesystem::exists(dir.path() / f)) r.files.emplace_back(f, test::read_file(dir.path() / f));
    return r;
}

// Doubles are compared as 64-bit patterns because == is too lenient and too strict at once: it
// takes 0.0 and -0.0 as equal although their sign bits differ, and it calls a NaN unequal to
// itself even when both paths give the same NaN.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
    return out;
}
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Compares two runs from the outside in: messages and files first, then the outcome, then the
// model. The EXPECT checks go on after a difference; the ASSERT checks guard a later dereference
// or index and leave only this function, so the caller's loop still reaches the next
// configuration.
void expect_same(const Run& fast, const Run& plain, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fast.error, plain.error);
    EXPECT_EQ(fast.texts, plain.texts);
    EXPECT_EQ(fast.messages, plain.messages);
    EXPECT_EQ(fast.refreshes, plain.refreshes);
    EXPECT_EQ(fast.files, plain.files);
    ASSERT_EQ(fast.outcome.has_value(), plain.outcome.has_value());
    // Both outcomes are known to agree on being present, so testing one is enough: a run that
    // failed alike on both paths has nothing more to compare.
    if (!fast.outcome) return;
    const RunOutcome& f = *fast.outcome;
    const RunOutcome& p = *plain.outcome;
    EXPECT_EQ(f.seed, p.seed);
    EXPECT_EQ(bits(f.series_variance), bits(p.series_variance));
    EXPECT_EQ(bits(f.fitness), bits(p.fitness));
    EXPECT_EQ(f.best_fitness.has_value(), p.best_fitness.has_value());
    if (f.best_fitness && p.best_fitness) {
        EXPECT_EQ(bits(*f.best_fitness), bits(*p.best_fitness));
    }
    ASSERT_EQ(f.model.has_value(), p.model.has_value());
    if (!f.model) return;
    const PublishedModel& a = *f.model;
    const PublishedModel& b = *p.model;
    EXPECT_EQ(bits(a.bounds), bits(b.bounds));
    EXPECT_EQ(bits(a.threshold_source), bits(b.threshold_source));
    EXPECT_EQ(a.order, b.order);
    EXPECT_EQ(a.regime_counts, b.regime_counts);
    // The loop below indexes both tables by the size of the first, so unequal sizes have to stop
    // here.
    ASSERT_EQ(a.coefficients.size(), b.coefficients.size());
    for (std::size_t i = 0; i < a.coefficients.size(); ++i) {
        EXPECT_EQ(bits(a.coefficients[i]), bits(b.coefficients[i]));
    }
    // A braced list needs one element type, hence one loop for these pointers to members and
    // another for the next group; bits picks its overload by the member's type. A new field of
    // PublishedModel is not compared until it is added to one of the lists.
    for (const auto member : {&PublishedModel::one_step_predictions, &PublishedModel::residuals,
                              &PublishedModel::holdout_predictions, &PublishedModel::regime_variance,
                              &PublishedModel::r_square})
        EXPECT_EQ(bits(a.*member), bits(b.*member));
    for (const auto member : {&PublishedModel::residual_variance, &PublishedModel::aic, &PublishedModel::naic,
                              &PublishedModel::mse, &PublishedModel::ljung_box, &PublishedModel::fitness})
        EXPECT_EQ(bits(a.*member), bits(b.*member));
}

// Switches a configuration to the short lynx series: 100 values for the fit and 14 held out for
// the forecasts. Call it before other changes to the same fields, since it overwrites them.
void lynx(Settings& s) {
    s.model.course_file = "LynxCanadian.txt";
    s.model.n_observations = 100;
    s.model.n_predictions = 14;
    s.model.min_obs = 20;
}

// The lynx values beside a second column w[t] = sin(0.9 t), as a table.
std::string lynx_table() {
    // The header supplies the names by which the table configurations pick their columns, "lynx"
    // for the series and "column:w" for the threshold variable.
    std::string out = "lynx,w\n";
    std::istringstream in(test::read_file(std::filesystem::path(GORVA_EXAMPLES) / "LynxCanadian.txt"));
    double v = 0.0;
    // Reading stops at the first failed extraction, normally the end of the file. std::to_string
    // keeps six decimals, so w starts 0.000000, 0.783327; the rounding does no harm here because
    // both paths read the same table text.
    for (int t = 0; in >> v; ++t) out += std::to_string(v) + "," + std::to_string(std::sin(0.9 * t)) + "\n";
    return out;
}

}  // namespace

TEST(FastPath, EqualsThePlainPathToTheLastBit) {
    // Each row states only what differs from the defaults, as run builds a new Context every time.
    // In the rows whose file cannot be opened, writing a "blocker" below Residuals.txt or
    // Predictions.txt turns that name into a directory, so opening it as a file fails.
    const Config configs[] = {
        {"default settings, 10 generations", [](Settings& s) { s.ga.n_iterations = 10; }},
        {"remove mean, even C", [](Settings& s) { s.ga.n_iterations = 4; s.model.constant_option = -1; s.ga.n_chromosomes = 12; }},
        {"no constant, odd C", [](Settings& s) { s.ga.n_iterations = 4; s.model.constant_option = 0; s.ga.n_chromosomes = 13; }},
        {"unique constant", [](Settings& s) { s.ga.n_iterations = 4; s.model.constant_option = 1; }},
        {"absolute, p_max 10, three regimes",
         [](Settings& s) { s.ga.n_iterations = 3; s.ga.criterion = 0; s.model.max_ar_order = 10; s.model.max_regimes = 3; s.ga.n_chromosomes = 11; }},
        {"mse fitness", [](Settings& s) { s.ga.n_iterations = 4; s.ga.fitness_kind = 1; }},
        {"N 1000, p_max 20, four regimes",
         [](Settings& s) { s.model.n_observations = 1000; s.model.max_ar_order = 20; s.ga.n_chromosomes = 7; s.ga.n_iterations = 2; }},
        {"N 100, p_max 1, delay 3 above the order, two regimes",
         [](Settings& s) { lynx(s); s.model.max_ar_order = 1; s.model.delay = 3; s.model.max_regimes = 2; s.ga.n_iterations = 10; }},
        {"N 100, absolute, mse, p_max 4",
         [](Settings& s) { lynx(s); s.ga.criterion = 0; s.ga.fitness_kind = 1; s.ga.n_iterations = 10; s.ga.n_chromosomes = 9; }},
        {"single regime (max_regimes 1)", [](Settings& s) { lynx(s); s.model.max_regimes = 1; s.ga.n_iterations = 3; }},
        {"no printing", [](Settings& s) { s.ga.n_iterations = 2; s.ga.print_flag = 1; }},
        {"every fit rejected", [](Settings& s) { lynx(s); s.model.min_obs = 200; s.ga.n_iterations = 2; }},
        {"user road", [](Settings& s) {
             lynx(s);
             s.model.select_model = 0;
             s.model.n_thresholds = 1;
             // Seventeen significant digits identify a double exactly, so this literal does not
             // depend on the rounding of typed thresholds.
             s.model.user_thresholds[0] = 2.8668778143375002;
             s.model.delay = 2;
         }},
        {"change of the series, remove mean, delay 2",
         [](Settings& s) { s.ga.n_iterations = 4; s.model.constant_option = -1; s.model.delay = 2; s.model.threshold_variable = "difference"; }},
        {"change of the series, exhaustive, three regimes", [](Settings& s) {
             lynx(s);
             s.model.select_model = 2;
             s.model.max_regimes = 3;
             s.model.threshold_variable = "difference";
         }},
        {"another column, exhaustive, three regimes, delay 2", [](Settings& s) {
             // lynx goes first: its course_file is replaced on the next line, while its 100 and 14
             // split and min_obs stay.
             lynx(s);
             s.model.course_file = "table.csv";
             s.model.column = "lynx";
             s.model.select_model = 2;
             s.model.max_regimes = 3;
             s.model.delay = 2;
             s.model.threshold_variable = "column:w";
         },
         [](const test::TempDir& d) { d.write("table.csv", lynx_table()); }},
        {"another column, genetic search", [](Settings& s) {
             lynx(s);
             s.model.course_file = "table.csv";
             s.model.column = "lynx";
             s.ga.n_iterations = 6;
             s.model.threshold_variable = "column:w";
         },
         [](const test::TempDir& d) { d.write("table.csv", lynx_table()); }},
        {"number of forecasts zero", [](Settings& s) { s.ga.fitness_kind = 1; s.model.n_predictions = 0; }},
        {"residuals file cannot be opened", [](Settings& s) { s.ga.n_iterations = 1; },
         [](const test::TempDir& d) { d.write("Residuals.txt/blocker", ""); }},
        {"predictions file cannot be opened", [](Settings& s) { s.ga.n_iterations = 1; },
         [](const test::TempDir& d) { d.write("Predictions.txt/blocker", ""); }},
    };
    for (const Config& c : configs) expect_same(run(c, false), run(c, true), c.name);
}

// The fast fit alone, on candidates the search rarely draws: every constant option and criterion,
// one to four regimes, orders to 20, and the rejections.
TEST(FastPath, FitEqualsThePlainFit) {
    const int n = 400;
    const std::vector<double> x = test::two_regime_series(n, 17);
    std::vector<int> order(n);
    std::vector<double> sorted(n);
    sort_series(x, n, order, sorted);
    // Sized for the largest case of the loops below, order 20 and four regimes, and reused for all
    // of them. A value left over from an earlier, larger fit would therefore show up as a
    // difference.
    FitWorkspace ws(n, 20, 4);
    int compared = 0;
    // Inner threshold positions in sorted order, from none (one regime) to three (four regimes).
    // Position 5 leaves about six values in the lowest regime, far below the minimum of 30, and so
    // provides the rejections.
    for (const std::vector<int>& inner : std::vector<std::vector<int>>{{}, {200}, {120, 260}, {100, 200, 300}, {5}}) {
        std::vector<int> genes(n, 0);
        // The two end genes mark the sample minimum and maximum, so the regimes number one less
        // than the marks: 0, 120, 260 and 399 give three.
        genes[0] = genes[n - 1] = 1;
        for (int h : inner) genes[h] = 1;
        const ModelBounds b = bounds_from_chromosome(x, genes, order, n);
        for (int option : {-1, 0, 1, 2})
            for (int criterion : {0, 1})
                for (int p_max : {1, 3, 20}) {
                    // Delay 2 and at least 30 observations per regime. The first fitted time must
                    // have every lag and the delayed value behind it, so it is the larger of p_max
                    // and the delay: 2 for p_max 1, 20 for p_max 20.
                    FitInput in{n, p_max, 2, 30, std::max(p_max, 2), static_cast<ConstantOption>(option),
                                static_cast<Criterion>(criterion)};
                    const FitResult plain = fit_threshold_model(x, b, in);
                    const FitResult& fast = ws.fit(x, b, in);
                    SCOPED_TRACE(::testing::Message() << inner.size() << " thresholds, option " << option
                                                      << ", criterion " << criterion << ", p_max " << p_max);
                    ASSERT_EQ(fast.rejection, plain.rejection);
                    // For a rejected candidate the matching reason is the whole comparison.
                    if (!plain.fitted()) continue;
                    ++compared;
                    EXPECT_EQ(fast.order, plain.order);
                    EXPECT_EQ(bits(fast.aic), bits(plain.aic));
                    EXPECT_EQ(bits(fast.coefficients_vector), bits(plain.coefficients_vector));
                    EXPECT_EQ(fast.used_columns, plain.used_columns);
                    EXPECT_EQ(bits(fast.cross_products_inverse), bits(plain.cross_products_inverse));
                    // A row holds 2 * (order + 1) entries: the constant and the lag coefficients,
                    // then the slopes in the threshold variable in the same arrangement. Order 3
                    // gives columns 0 to 7.
                    for (int i = 0; i < plain.n_regimes; ++i)
                        for (int c = 0; c <= 2 * plain.order + 1; ++c)
                            EXPECT_EQ(bits(fast.coefficients[i][c]), bits(plain.coefficients[i][c]));
                }
    }
    // The loops make 5 * 4 * 2 * 3 = 120 candidates, 24 of them with the threshold at position 5.
    // The bound makes sure that the agreement rests on real fits and not mainly on shared
    // rejections.
    EXPECT_GT(compared, 60);
}

// A series far from zero (and one scaled far up): designs the normal equations cannot solve,
// which both fits solve from the design; the fast fit's doubles are still the plain fit's.
TEST(FastPath, IllConditionedFitEqualsThePlainFit) {
    const int n = 300;
    for (const auto& [shift, scale] : {std::pair(1e6, 1.0), std::pair(1e3, 1.0), std::pair(0.0, 1e6)}) {
        std::vector<double> x = test::two_regime_series(n, 23);
        // With a shift of 1e6 the lag columns are almost constant and their squares are near 1e12,
        // which leaves about four of a double's sixteen digits for the variation. With a scale of
        // 1e6 the columns differ hugely in size instead.
        for (double& v : x) v = (v + shift) * scale;
        std::vector<int> order(n);
        std::vector<double> sorted(n);
        sort_series(x, n, order, sorted);
        FitWorkspace ws(n, 6, 3);
        for (const std::vector<int>& inner : std::vector<std::vector<int>>{{}, {150}, {90, 200}}) {
            std::vector<int> genes(n, 0);
            genes[0] = genes[n - 1] = 1;
            for (int h : inner) genes[h] = 1;
            const ModelBounds b = bounds_from_chromosome(x, genes, order, n);
            for (int option : {-1, 0, 1, 2}) {
                // Delay 1, so the sample starts at p_max, 6. Absolute does not stop at the first
                // order that fails to improve, which brings the higher orders into play as well.
                const FitInput in{n, 6, 1, 30, 6, static_cast<ConstantOption>(option), Criterion::Absolute};
                const FitResult plain = fit_threshold_model(x, b, in);
                const FitResult& fast = ws.fit(x, b, in);
                SCOPED_TRACE(::testing::Message() << "shift " << shift << ", scale " << scale << ", "
                                                  << inner.size() << " thresholds, option " << option);
                ASSERT_EQ(fast.rejection, plain.rejection);
                if (!plain.fitted()) continue;
                EXPECT_EQ(fast.order, plain.order);
                EXPECT_EQ(bits(fast.aic), bits(plain.aic));
                EXPECT_EQ(bits(fast.coefficients_vector), bits(plain.coefficients_vector));
                EXPECT_EQ(bits(fast.cross_products_inverse), bits(plain.cross_products_inverse));
            }
        }
    }
}

// The contiguous operators draw the same numbers and leave the same population.
TEST(FastPath, ContiguousOperatorsEqualTheGeneMajorOnes) {
    const int N = 120;
    const std::vector<double> x = test::two_regime_series(N, 4);
    std::vector<int> order(N);
    std::vector<double> sorted(N);
    sort_series(x, N, order, sorted);
    // At most four regimes of at least 20 observations, order 2, delay 1. The gene-major operators
    // take these rules directly, the contiguous ones the test built from them.
    const Feasibility rules{order, 4, 20, 2, 1};
    const FeasibilityTest test(rules, N);
    for (int C : {1, 2, 7, 30, 301}) {  // 301 keys hold equal ones: the tie rule is exercised
        // Here the gene is the first index and the chromosome the second; PackedPopulation has
        // them the other way round, as the final comparison shows.
        imatrix plain(0, N, 0, C);
        for (int c = 0; c < C; ++c) {
            plain[0][c] = plain[N - 1][c] = 1;
            // Every third chromosome gets one threshold between positions 40 and 59 (c = 22 gives
            // 42), which leaves both regimes well above 20 observations.
            if (c % 3 == 1) plain[40 + c % 20][c] = 1;
        }
        // Takes its start from plain, so it has to be built before the operators change that
        // matrix.
        PackedPopulation fast(plain, C, N);
        std::vector<double> fitness(static_cast<std::size_t>(C) + 1);
        // The values run 0, 2, 4, 1, 3 and repeat, so with 30 chromosomes six share each fitness.
        for (int c = 0; c < C; ++c) fitness[c] = (c * 7) % 5;  // ties on purpose
        // Both populations carry over from round to round, so later rounds start from mixed
        // chromosomes and not from the regular pattern above.
        for (int round = 0; round < 5; ++round) {
            rng_seed(99 + round);
            selection(plain, fitness, C, N, 0.9);
            crossover(plain, C, N, 1.0, rules);
            mutation(plain, C, N, 0.05, rules);
            // One further draw shows where the generator stands after the three operators. It must
            // be taken before the reseeding below, which starts the same sequence again for the
            // contiguous operators.
            const int plain_next = rng_next();
            rng_seed(99 + round);
            selection(fast, fitness, 0.9);
            crossover(fast, 1.0, test);
            mutation(fast, 0.05, test);
            EXPECT_EQ(rng_next(), plain_next) << C;  // the same count of draws
            // A mismatch ends the test at once, as the following rounds would only build on
            // populations that already differ.
            for (int c = 0; c < C; ++c)
                for (int h = 0; h < N; ++h) ASSERT_EQ(fast[c][h], plain[h][c]) << C << " " << c << " " << h;
        }
    }
}

// The feasibility test from prefix counts gives check_chromosome's answer, reason included.
TEST(FastPath, FeasibilityTestEqualsCheckChromosome) {
    const int N = 90;
    const std::vector<double> x = test::two_regime_series(N, 6);
    std::vector<int> order(N);
    std::vector<double> sorted(N);
    sort_series(x, N, order, sorted);
    test::Noise noise(3);
    int feasible = 0, reasons[4] = {};
    for (int max_regimes : {0, 1, 2, 4})
        for (int delay : {1, 3, 45})  // 45: too short a sample for the delay
            for (int p_max : {1, 6})
                for (int min_obs : {5, 20}) {
                    // The prefix counts depend on the rules and the order, not on the genes, so
                    // one object serves all 40 trials of a setting.
                    const FeasibilityTest fast({order, max_regimes, min_obs, p_max, delay}, N);
                    for (int trial = 0; trial < 40; ++trial) {
                        std::vector<int> genes(N, 0);
                        // Zero to four marks, with the end genes not set on purpose and repeated
                        // positions possible, so malformed chromosomes are tried as well as proper
                        // ones.
                        const int ones = trial % 5;
                        // Shifts the noise by one half to get a position: a draw of 0.0 gives 0.5
                        // * 89 = 44.5, cut to 44. The index stays inside genes only while the
                        // draws lie within one half of zero.
                        for (int j = 0; j < ones; ++j) genes[static_cast<int>((noise.next() + 0.5) * (N - 1))] = 1;
                        const ChromosomeCheck expected =
                            check_chromosome(genes, order, N, max_regimes, min_obs, p_max, delay);
                        ASSERT_EQ(fast.check(genes), expected);
                        // The answers are numbered 0 down to -3, so the negated value is the
                        // index. A further answer would need a longer array.
                        ++reasons[-static_cast<int>(expected)];
                        feasible += expected == ChromosomeCheck::Feasible;
                    }
                }
    for (int r : reasons) EXPECT_GT(r, 0);  // every answer was met
}
