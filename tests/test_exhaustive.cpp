#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "ga/chromosome.hpp"
#include "model_fixture.hpp"
#include "numeric/format.hpp"
#include "run/estimation.hpp"
#include "run/score.hpp"
#include "run/exhaustive.hpp"
#include "run/refine.hpp"
#include "run/series.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// Every chromosome with at most min(max_regimes - 1, 3) inner ones that check_chromosome accepts,
// found by trying all of them, after the single-regime model; fewer thresholds first, then by
// ascending positions.
std::vector<Candidate> all_feasible(std::span<const int> order, int n, int max_regimes, int min_obs, int p, int d) {
    std::vector<Candidate> out{Candidate{}};
    std::vector<int> genes(static_cast<std::size_t>(n), 0);
    const auto accepted = [&] {
        return check_chromosome(genes, order, n, max_regimes, min_obs, p, d) == ChromosomeCheck::Feasible;
    };
    if (max_regimes >= 2)
        for (int q = 1; q <= n - 2; ++q) {
            genes[q] = 1;
            if (accepted()) out.push_back({1, {q, 0, 0}});
            genes[q] = 0;
        }
    if (max_regimes >= 3)
        for (int q1 = 1; q1 <= n - 2; ++q1)
            for (int q2 = q1 + 1; q2 <= n - 2; ++q2) {
                genes[q1] = genes[q2] = 1;
                if (accepted()) out.push_back({2, {q1, q2, 0}});
                genes[q1] = genes[q2] = 0;
            }
    if (max_regimes >= 4)
        for (int q1 = 1; q1 <= n - 2; ++q1)
            for (int q2 = q1 + 1; q2 <= n - 2; ++q2)
                for (int q3 = q2 + 1; q3 <= n - 2; ++q3) {
                    genes[q1] = genes[q2] = genes[q3] = 1;
                    if (accepted()) out.push_back({3, {q1, q2, q3}});
                    genes[q1] = genes[q2] = genes[q3] = 0;
                }
    return out;
}

// A run on a two-regime series written to a file, with the exhaustive road selected.
struct SmallRun {
    test::TempDir dir;
    test::RecordingToolkit toolkit;
    Context ctx;
    std::vector<double> x;       // the T values as read back
    std::vector<int> order;      // of the first n
    std::vector<double> sorted;

    SmallRun(int n, int n_predictions, int max_regimes, std::vector<double> values = {}) {
        ctx = test::make_context(n, n_predictions);
        ctx.work_dir = dir.path();
        ctx.toolkit = &toolkit;
        ctx.clock = [] { return std::int64_t{77}; };
        ModelParameters& m = ctx.settings.model;
        m.course_file = "small.txt";
        m.min_obs = 20;
        m.max_regimes = max_regimes;
        m.max_ar_order = 2;
        m.select_model = static_cast<int>(ModelSelection::Exhaustive);
        if (values.empty()) values = test::two_regime_series(n + n_predictions, 11);
        std::string text;
        for (double v : values) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g\n", v);
            text += buf;
        }
        dir.write("small.txt", text);
        x.resize(static_cast<std::size_t>(n + n_predictions));
        read_series(dir.path() / "small.txt", "small.txt", x);
        order.resize(static_cast<std::size_t>(n));
        sorted.resize(static_cast<std::size_t>(n));
        sort_series(x, n, order, sorted);
    }
    const ModelParameters& m() const { return ctx.settings.model; }
    std::vector<Candidate> feasible() const {
        return all_feasible(order, m().n_observations, m().max_regimes, m().min_obs, m().max_ar_order, m().delay);
    }
    // Candidates scored one by one, with the run's settings.
    RunPlan plan() const { return resolve(ctx.settings, ctx.work_dir); }
    Scored scored(const ModelBounds& bounds) const { return score_bounds(plan(), prepare_sample(plan(), x), bounds); }
    static double fitness_of(const Scored& s) { return s.fitted() ? *s.assessment->fitness : 0.0; }
    PublishedModel published(const Scored& s) const {
        const RunPlan p = plan();
        return make_published(p.settings, x, s.bounds, p.fit, s.fit, *s.assessment);
    }
    ModelBounds user(int k, const RegimeBounds& b) const {
        return bounds_from_user_thresholds(sorted, k, b, m().n_observations);
    }
    ModelBounds chromosome(const std::vector<int>& genes) const {
        return bounds_from_chromosome(x, genes, order, m().n_observations);
    }
    // What the workers score with, for these settings.
    ScoringInput scoring_input(const Settings& settings, bool plain = false) const {
        const RunPlan p = resolve(settings);
        return {x, x, order, m().n_observations, p.fit, p.assess, plain};
    }
};

// The earliest candidate with the highest fitness.
std::size_t best_of(const std::vector<double>& fitness) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < fitness.size(); ++i)
        if (fitness[i] > fitness[best]) best = i;
    return best;
}

// A case of the exhaustive tests' settings: constant option, criterion, fitness and delay, at
// order 3.
struct SettingsCase {
    const char* name;
    int constant_option, criterion, fitness_kind, delay;
};

Settings with_case(Settings c, const SettingsCase& k) {
    c.model.constant_option = k.constant_option;
    c.model.delay = k.delay;
    c.ga.criterion = k.criterion;
    c.ga.fitness_kind = k.fitness_kind;
    c.model.max_ar_order = 3;
    return c;
}

}  // namespace

TEST(ExhaustiveCandidates, AreEveryChromosomeTheSearchAccepts) {
    const std::vector<double> x = test::two_regime_series(120, 5);
    struct Case {
        int n, max_regimes, min_obs, p, d;
    };
    const Case cases[] = {
        {60, 0, 20, 2, 1},  {60, 1, 20, 2, 1},  {60, 2, 20, 2, 1},  {80, 2, 20, 4, 3},
        {80, 3, 20, 2, 2},  {90, 3, 25, 4, 3},  {90, 4, 20, 1, 1},  {120, 3, 30, 5, 4},
        {110, 4, 20, 4, 3}, {100, 4, 22, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<int> order(static_cast<std::size_t>(c.n));
        std::vector<double> sorted(static_cast<std::size_t>(c.n));
        sort_series(x, c.n, order, sorted);
        const auto got = exhaustive_candidates(order, c.n, c.max_regimes, c.min_obs, c.p, c.d);
        EXPECT_EQ(got, all_feasible(order, c.n, c.max_regimes, c.min_obs, c.p, c.d))
            << "n " << c.n << " max_regimes " << c.max_regimes;
        if (c.max_regimes >= 3) {
            EXPECT_EQ(got.back().k, c.max_regimes - 1);  // models with that many thresholds exist here
        }
        // The bound on the three-threshold candidates holds.
        const auto three = std::count_if(got.begin(), got.end(), [](const Candidate& k) { return k.k == 3; });
        EXPECT_LE(static_cast<double>(three), three_threshold_bound(c.n, c.min_obs));
    }
}

// The exhaustive result against every candidate fitted one by one through the user-threshold road
// with the same bounds.
TEST(ExhaustiveSearch, EqualsTheBestUserThresholdFit) {
    for (int max_regimes : {2, 3}) {
        SmallRun run(80, 10, max_regimes);
        const RunOutcome outcome = estimation_run(run.ctx);

        const int n = 80;
        const std::vector<Candidate> feasible = run.feasible();
        std::vector<double> fitness;
        std::vector<RegimeBounds> bounds;
        for (const Candidate& c : feasible) {
            RegimeBounds b{};
            b[0] = run.sorted[0];
            for (int j = 0; j < c.k; ++j) b[1 + j] = run.sorted[static_cast<std::size_t>(c.positions[j])];
            b[c.k + 1] = run.sorted[n - 1];
            bounds.push_back(b);
            fitness.push_back(SmallRun::fitness_of(run.scored(run.user(c.k, b))));
        }
        const std::size_t best = best_of(fitness);

        ASSERT_TRUE(outcome.model.has_value()) << max_regimes;
        EXPECT_TRUE(outcome.searched);
        EXPECT_EQ(outcome.candidates, feasible.size());
        EXPECT_EQ(outcome.best_fitness, fitness[best]);
        EXPECT_EQ(outcome.model->fitness, fitness[best]);
        const int K = feasible[best].k + 2;
        EXPECT_EQ(outcome.model->bounds, std::vector<double>(bounds[best].begin(), bounds[best].begin() + K));
        if (max_regimes == 3) {
            EXPECT_EQ(feasible[best].k, 2) << "the best model has two thresholds, so both kinds are compared";
        }

        // The published model is the user road's report of the same bounds.
        const PublishedModel user = run.published(run.scored(run.user(feasible[best].k, bounds[best])));
        EXPECT_EQ(outcome.model->coefficients, user.coefficients);
        EXPECT_EQ(outcome.model->regime_variance, user.regime_variance);
        EXPECT_EQ(run.ctx.texts.iteration_text, std::to_string(feasible.size()));
        EXPECT_EQ(run.ctx.texts.fitness_text, format("%f", fitness[best]));
        EXPECT_TRUE(run.toolkit.messages.empty());
        EXPECT_TRUE(std::filesystem::exists(run.dir.path() / "Residuals.txt"));
        EXPECT_TRUE(std::filesystem::exists(run.dir.path() / "Predictions.txt"));
    }
}

// On 50 values with min_obs 20 and one threshold there are 11 candidates; a first generation of
// 300 chromosomes draws every one of them.
TEST(ExhaustiveSearch, EqualsTheGeneticSearchWhenTheSearchSeesEverything) {
    SmallRun run(50, 0, 2, test::two_regime_series(50, 4));  // a series whose best model has a threshold
    run.ctx.settings.ga.n_chromosomes = 300;
    run.ctx.settings.ga.n_iterations = 0;
    const RunOutcome exhaustive = estimation_run(run.ctx);
    const ResultTexts exhaustive_texts = run.ctx.texts;
    ASSERT_LT(*exhaustive.candidates, 30u);

    run.ctx.settings.model.select_model = static_cast<int>(ModelSelection::GeneticSearch);
    run.ctx.texts = {};
    const RunOutcome genetic = estimation_run(run.ctx);
    ASSERT_TRUE(exhaustive.model && genetic.model);
    EXPECT_EQ(exhaustive.best_fitness, genetic.best_fitness);
    EXPECT_EQ(exhaustive.model->thresholds, genetic.model->thresholds);
    EXPECT_EQ(exhaustive.model->thresholds.size(), 1u);
    ResultTexts expected = run.ctx.texts;
    expected.iteration_text = exhaustive_texts.iteration_text;  // generation number against candidates
    EXPECT_EQ(exhaustive_texts, expected);
}

// Values rounded to one decimal repeat, and two chromosomes whose ones sit on equal values have
// the same bounds and so the same fitness; the lower position is reported. The position split of
// the regime variances tells the two apart.
TEST(ExhaustiveSearch, TiesGoToTheLowerPositions) {
    std::vector<double> values = test::two_regime_series(90, 3);
    for (double& v : values) v = std::round(v * 10.0) / 10.0;
    SmallRun run(90, 0, 2, values);
    const RunOutcome outcome = estimation_run(run.ctx);

    const std::vector<Candidate> feasible = run.feasible();
    std::vector<double> fitness;
    std::vector<int> genes(90);
    for (const Candidate& c : feasible) {
        candidate_genes(c, genes);
        fitness.push_back(SmallRun::fitness_of(run.scored(run.chromosome(genes))));
    }
    const std::size_t best = best_of(fitness);
    std::vector<std::size_t> tied;
    for (std::size_t i = 0; i < fitness.size(); ++i)
        if (fitness[i] == fitness[best]) tied.push_back(i);
    ASSERT_GE(tied.size(), 2u) << "the data must give a tie at the best fitness";
    ASSERT_EQ(tied.front(), best);

    std::vector<PublishedModel> reports(2);
    for (std::size_t j = 0; j < 2; ++j) {
        candidate_genes(feasible[tied[j]], genes);
        reports[j] = run.published(run.scored(run.chromosome(genes)));
    }
    ASSERT_NE(reports[0].regime_variance, reports[1].regime_variance);
    ASSERT_TRUE(outcome.model.has_value());
    EXPECT_EQ(outcome.model->regime_variance, reports[0].regime_variance);
}

// The plain fit on one thread is the reference; the fast fit on any number of threads gives the
// same doubles, for every constant option, both criteria and both fitness kinds.
TEST(ExhaustiveSearch, ScoresEqualThePlainPathOnAnyNumberOfThreads) {
    struct Case {
        const char* name;
        int constant_option, criterion, fitness_kind;
    };
    const Case cases[] = {
        {"distinct, relative, AIC", 2, 1, 0}, {"unique, absolute, AIC", 1, 0, 0}, {"none, relative, MSE", 0, 1, 1},
        {"remove mean, absolute, MSE", -1, 0, 1},
    };
    SmallRun run(80, 10, 3);
    const std::vector<Candidate> candidates = run.feasible();
    for (const Case& k : cases) {
        Settings c = run.ctx.settings;
        c.model.constant_option = k.constant_option;
        c.ga.criterion = k.criterion;
        c.ga.fitness_kind = k.fitness_kind;
        c.model.max_ar_order = 4;
        ScoringInput in = run.scoring_input(c, true);
        const ExhaustiveScores plain = score_candidates(in, candidates, 1);
        ASSERT_EQ(plain.n_scored, candidates.size()) << k.name;
        EXPECT_FALSE(plain.error) << k.name;
        EXPECT_FALSE(plain.stopped) << k.name;
        EXPECT_GT(*std::max_element(plain.fitness.begin(), plain.fitness.end()), 0.0) << k.name;
        in.plain = false;
        for (int workers : {1, 2, 5}) {
            const ExhaustiveScores fast = score_candidates(in, candidates, workers);
            EXPECT_EQ(fast.fitness, plain.fitness) << k.name << ", " << workers << " workers";
            EXPECT_EQ(fast.rejection, plain.rejection) << k.name << ", " << workers << " workers";
            EXPECT_EQ(fast.n_scored, plain.n_scored) << k.name << ", " << workers << " workers";
        }
    }
}

// A fitness by MSE without held-out values cannot be computed: the earliest fitted candidate
// raises the search's error, after every earlier one was scored.
TEST(ExhaustiveSearch, TheEarliestCandidateRaisesTheError) {
    SmallRun run(80, 0, 2);
    Settings c = run.ctx.settings;
    c.ga.fitness_kind = static_cast<int>(FitnessKind::Mse);
    const ScoringInput in = run.scoring_input(c);
    // Thresholds at positions 1 and 2 leave a regime of one or two values: rejected by the fit.
    std::vector<Candidate> candidates{{1, {1, 0}}, {1, {2, 0}}};
    for (const Candidate& f : run.feasible()) candidates.push_back(f);
    const ExhaustiveScores scores = score_candidates(in, candidates, 2);
    ASSERT_TRUE(scores.error);
    EXPECT_EQ(scores.error_candidate, 2u);
    EXPECT_TRUE(scores.scored[0] && scores.scored[1]);
    EXPECT_EQ(scores.rejection[0], FitRejection::RegimeTooSmall);
    try {
        std::rethrow_exception(scores.error);
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "Number of forecast are zero");
    }

    // The run raises it from the single-regime model, as the search's first evaluation does.
    run.ctx.settings.ga.fitness_kind = static_cast<int>(FitnessKind::Mse);
    EXPECT_THROW(estimation_run(run.ctx), RunError);
}

// With max_regimes 4 the search tries three thresholds too, and screening gives the plain
// path's result: the same best, fitness, texts and count of candidates scored.
TEST(ExhaustiveSearch, FourRegimesSearchThreeThresholdsAsThePlainPathDoes) {
    SmallRun three(120, 10, 3);
    const RunOutcome a = estimation_run(three.ctx);
    SmallRun four(120, 10, 4);
    const RunOutcome b = estimation_run(four.ctx);
    SmallRun plain(120, 10, 4);
    plain.ctx.plain_path = true;
    const RunOutcome c = estimation_run(plain.ctx);
    ASSERT_TRUE(a.candidates && b.candidates && c.candidates);
    EXPECT_GT(*b.candidates, *a.candidates);
    EXPECT_EQ(b.candidates, c.candidates);
    EXPECT_EQ(b.best_fitness, c.best_fitness);
    EXPECT_GE(*b.best_fitness, *a.best_fitness);
    ASSERT_TRUE(b.model && c.model);
    EXPECT_EQ(b.model->thresholds, c.model->thresholds);
    EXPECT_EQ(b.model->fitness, c.model->fitness);
    EXPECT_EQ(four.ctx.texts.iteration_text, plain.ctx.texts.iteration_text);
    EXPECT_EQ(four.ctx.texts.fitness_text, plain.ctx.texts.fitness_text);
    EXPECT_TRUE(four.toolkit.messages.empty());
    // Progress runs from 0 to every candidate.
    ASSERT_GE(four.toolkit.generations.size(), 2u);
    const int total = static_cast<int>(*b.candidates);
    EXPECT_EQ(four.toolkit.generations.front(), std::make_pair(0, total));
    EXPECT_EQ(four.toolkit.generations.back(), std::make_pair(total, total));
}

// Screening against fitting every candidate on the plain path: the same best candidate and
// fitness, the same fitness for every candidate fitted, an upper bound below the best for every
// other, under every constant option, both criteria and both fitness kinds (MSE is not screened:
// every candidate fitted), on any number of threads. Few candidates are fitted where it screens.
TEST(ExhaustiveSearch, ScreeningGivesThePlainBest) {
    const SettingsCase cases[] = {
        {"distinct, relative, AIC", 2, 1, 0, 1}, {"unique, absolute, AIC", 1, 0, 0, 2},
        {"none, relative, AIC", 0, 1, 0, 1},     {"remove mean, absolute, AIC", -1, 0, 0, 3},
        {"unique, relative, MSE", 1, 1, 1, 1},
    };
    SmallRun run(110, 10, 4);
    for (const SettingsCase& k : cases) {
        const Settings c = with_case(run.ctx.settings, k);
        const std::vector<Candidate> candidates = exhaustive_candidates(run.order, 110, 4, 20, 3, k.delay);
        ASSERT_EQ(candidates.back().k, 3) << k.name;
        ScoringInput in = run.scoring_input(c, true);
        const ExhaustiveScores plain = score_candidates(in, candidates, 1);
        const std::size_t best = best_of(plain.fitness);
        ASSERT_GT(plain.fitness[best], 0.0) << k.name;
        in.plain = false;
        in.screen = true;
        for (int workers : {1, 2}) {
            const ExhaustiveScores fast = score_candidates(in, candidates, workers);
            ASSERT_EQ(fast.n_scored, plain.n_scored) << k.name;
            EXPECT_EQ(best_of(fast.fitness), best) << k.name << ", " << workers << " workers";
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (fast.exact[i]) {
                    ASSERT_EQ(fast.fitness[i], plain.fitness[i]) << k.name << ", candidate " << i;
                    ASSERT_EQ(fast.rejection[i], plain.rejection[i]) << k.name << ", candidate " << i;
                } else {
                    ASSERT_GE(fast.fitness[i], plain.fitness[i]) << k.name << ", candidate " << i;
                    ASSERT_LT(fast.fitness[i], plain.fitness[best]) << k.name << ", candidate " << i;
                }
            }
            if (k.fitness_kind == 0)
                EXPECT_LT(fast.n_fitted * 10, candidates.size()) << k.name;
            else
                EXPECT_EQ(fast.n_fitted, candidates.size()) << k.name;
        }
    }
}

namespace {

class StoppingToolkit final : public Toolkit {
public:
    void refresh(const ResultTexts&) override {}
    void message(std::string_view text) override { messages.emplace_back(text); }
    void progress(int done, int last) override { calls.push_back({done, last}); }
    bool stop_requested() override { return true; }

    std::vector<std::string> messages;
    std::vector<std::pair<int, int>> calls;
};

// An exhaustive run on the first n values of ExchangeRate, up to four regimes, stopped at the
// first look at the Stop request.
struct StoppedRun {
    test::TempDir dir;
    StoppingToolkit toolkit;
    Context ctx;
    StoppedRun(int n, int min_obs) {
        std::filesystem::copy_file(GORVA_EXAMPLES "/ExchangeRate.txt", dir.path() / "ExchangeRate.txt");
        ctx = test::make_context(n, 50);
        ctx.work_dir = dir.path();
        ctx.toolkit = &toolkit;
        ctx.settings.model.min_obs = min_obs;
        ctx.settings.model.max_regimes = 4;
        ctx.settings.model.select_model = static_cast<int>(ModelSelection::Exhaustive);
    }
};

}  // namespace

// Up to three thresholds on the default sample are about 6 million candidates, many seconds of
// work; the first look at the Stop request comes after a tenth of a second.
TEST(ExhaustiveSearch, StopPublishesTheBestSoFar) {
    StoppedRun run(450, 30);
    const StoppingToolkit& toolkit = run.toolkit;
    const RunOutcome outcome = estimation_run(run.ctx);
    ASSERT_FALSE(toolkit.calls.empty());
    const int total = toolkit.calls.front().second;
    ASSERT_TRUE(outcome.candidates.has_value());
    EXPECT_GT(*outcome.candidates, 0u);
    EXPECT_LT(*outcome.candidates, static_cast<std::size_t>(total));
    ASSERT_TRUE(outcome.model.has_value());
    EXPECT_EQ(outcome.model->fitness, *outcome.best_fitness);
    EXPECT_EQ(toolkit.messages.size(), 1u);
    EXPECT_EQ(toolkit.messages.back().rfind("The exhaustive search was stopped after ", 0), 0u);
    EXPECT_EQ(run.ctx.texts.iteration_text, std::to_string(*outcome.candidates));
}

// Where three thresholds would give more candidates than the search can hold, it tries two and
// says so (stopped at once here: only the message matters).
TEST(ExhaustiveSearch, TooManyThreeThresholdCandidatesFallBackToTwo) {
    EXPECT_GT(three_threshold_bound(1000, 20), kExhaustiveMaxCandidates);
    EXPECT_LT(three_threshold_bound(450, 30), kExhaustiveMaxCandidates);
    StoppedRun run(1000, 20);
    const StoppingToolkit& toolkit = run.toolkit;
    estimation_run(run.ctx);
    ASSERT_FALSE(toolkit.messages.empty());
    EXPECT_EQ(toolkit.messages.front(),
              "The exhaustive search tries at most two thresholds here: three would give about 130 million "
              "candidates, more than it can hold.");
    ASSERT_FALSE(toolkit.calls.empty());
    EXPECT_LT(toolkit.calls.front().second, 1000 * 1000 / 2);  // two thresholds at most
}

// The search's own road keeps no score per candidate: its best, the first rejection of each kind
// and the count scored are those of the scores kept per candidate, from a list or from the
// search's own stream, on any number of threads. A floor at the best keeps the best; a floor
// above it finds nothing.
TEST(ExhaustiveSearch, StreamedBestEqualsTheStoredScores) {
    const SettingsCase cases[] = {
        {"distinct, relative, AIC", 2, 1, 0, 1},
        {"remove mean, absolute, AIC", -1, 0, 0, 3},
        {"unique, relative, MSE", 1, 1, 1, 2},
    };
    SmallRun run(110, 10, 4);
    for (const SettingsCase& k : cases) {
        const Settings c = with_case(run.ctx.settings, k);
        const std::vector<Candidate> candidates = exhaustive_candidates(run.order, 110, 4, 20, 3, k.delay);
        ScoringInput in = run.scoring_input(c, true);
        const ExhaustiveScores plain = score_candidates(in, candidates, 1);
        const std::size_t best = best_of(plain.fitness);
        std::vector<std::pair<std::size_t, FitRejection>> first;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (plain.rejection[i] != FitRejection::None &&
                std::none_of(first.begin(), first.end(), [&](const auto& f) { return f.second == plain.rejection[i]; }))
                first.emplace_back(i, plain.rejection[i]);
        in.plain = false;
        in.screen = true;
        const CandidateRules rules(run.order, 110, 4, 20, 3, k.delay);
        ExhaustiveStream own(rules);
        ListStream list(candidates);
        for (CandidateStream* stream : {static_cast<CandidateStream*>(&own), static_cast<CandidateStream*>(&list)})
            for (int workers : {1, 2, 5}) {
                const StreamBest s = best_of_stream(in, *stream, workers);
                ASSERT_TRUE(s.found) << k.name;
                EXPECT_EQ(s.best_index, best) << k.name << ", " << workers << " workers";
                EXPECT_EQ(s.best, candidates[best]) << k.name;
                EXPECT_EQ(s.best_fitness, plain.fitness[best]) << k.name;
                EXPECT_EQ(s.n_scored, candidates.size()) << k.name;
                EXPECT_FALSE(s.stopped || s.error) << k.name;
                EXPECT_EQ(s.first_rejections, first) << k.name << ", " << workers << " workers";
            }
        const StreamBest at = best_of_stream(in, list, 2, {}, plain.fitness[best]);
        EXPECT_TRUE(at.found && at.best_index == best) << k.name;
        EXPECT_FALSE(best_of_stream(in, list, 2, {}, std::nextafter(plain.fitness[best], 2.0)).found) << k.name;
    }
}

// The streamed road reports the earliest error as the stored one does, and no rejection after it.
TEST(ExhaustiveSearch, StreamedRoadRaisesTheEarliestError) {
    SmallRun run(80, 0, 2);
    Settings c = run.ctx.settings;
    c.ga.fitness_kind = static_cast<int>(FitnessKind::Mse);
    const ScoringInput in = run.scoring_input(c);
    std::vector<Candidate> candidates{{1, {1, 0}}, {1, {2, 0}}};
    for (const Candidate& f : run.feasible()) candidates.push_back(f);
    ListStream list(candidates);
    for (int workers : {1, 2}) {
        const StreamBest s = best_of_stream(in, list, workers);
        ASSERT_TRUE(s.error);
        EXPECT_EQ(s.error_candidate, 2u);
        const std::vector<std::pair<std::size_t, FitRejection>> first{{0, FitRejection::RegimeTooSmall}};
        EXPECT_EQ(s.first_rejections, first);
    }
}

namespace {

// How many changes turn `from` into `to`: a move is one, an addition or a drop one (0 when equal,
// 3 for anything further).
int changes_between(const Candidate& from, const Candidate& to) {
    const auto has = [](const Candidate& c, int q) {
        return std::find(c.positions.begin(), c.positions.begin() + c.k, q) != c.positions.begin() + c.k;
    };
    int removed = 0, added = 0;
    for (int j = 0; j < from.k; ++j) removed += has(to, from.positions[j]) ? 0 : 1;
    for (int j = 0; j < to.k; ++j) added += has(from, to.positions[j]) ? 0 : 1;
    return std::max(removed, added) > 2 ? 3 : std::max(removed, added);
}

}  // namespace

// The neighbours of a set are every feasible set one (or two) changes away, each once, in the
// exhaustive search's order, found here by measuring the distance to every feasible candidate.
TEST(RefineNeighbours, AreEveryFeasibleSetAtThatDistance) {
    SmallRun run(110, 10, 4, test::two_regime_series(120, 23));
    const CandidateRules rules(run.order, 110, 4, 20, 2, 1);
    const std::vector<Candidate> all = exhaustive_candidates(run.order, 110, 4, 20, 2, 1);
    const Candidate starts[] = {{}, {1, {40, 0, 0}}, {2, {30, 70, 0}}, {3, {25, 50, 80}}, {1, {5, 0, 0}}};
    for (const Candidate& start : starts)
        for (int changes : {1, 2}) {
            std::vector<Candidate> expected;
            for (const Candidate& c : all)
                if (changes_between(start, c) == changes) expected.push_back(c);
            EXPECT_EQ(refine_neighbours(start, rules, changes), expected)
                << "start with " << start.k << " thresholds, " << changes << " changes";
        }
}

// From any start the refinement ends where no set one or two changes away fits better, never
// below the start; the plain path and any number of threads give the same set and doubles.
TEST(Refine, EndsAtALocalOptimumOnEveryPath) {
    SmallRun run(110, 10, 4, test::two_regime_series(120, 23));
    const RunPlan plan = resolve(run.ctx.settings, run.ctx.work_dir);
    const Sample sample = prepare_sample(plan, run.x);
    const CandidateRules rules(sample.order(), 110, 4, 20, 2, 1);
    ScoringInput fast = scoring_input(plan, sample);
    ScoringInput plain = fast;
    plain.plain = true;
    plain.screen = false;
    CandidateScorer scorer(plain);
    const Candidate starts[] = {{}, {1, {25, 0, 0}}, {3, {25, 50, 80}}};
    for (const Candidate& start : starts) {
        const double from = scorer.score(start).fitness;
        const Refinement r = refine_candidate(fast, rules, start, from, 2);
        EXPECT_GE(r.fitness, from);
        EXPECT_EQ(r.from_fitness, from);
        EXPECT_EQ(scorer.score(r.best).fitness, r.fitness);
        for (int changes : {1, 2})
            for (const Candidate& c : refine_neighbours(r.best, rules, changes))
                ASSERT_LE(scorer.score(c).fitness, r.fitness) << "a better set " << changes << " changes away";
        for (const int workers : {1, 3}) {
            const Refinement p = refine_candidate(plain, rules, start, from, workers);
            EXPECT_EQ(p.best, r.best);
            EXPECT_EQ(p.fitness, r.fitness);
            EXPECT_EQ(p.candidates, r.candidates);
        }
    }
}

// A run asked to refine reports the refined model with the fitness it came from, on the plain
// path exactly as on the fast one; the genetic search and the typed thresholds both refine.
TEST(Refine, RunsAfterTheSearchAndTheTypedFitAndEqualsThePlainPath) {
    struct Case {
        const char* name;
        int select_model;
    };
    const Case cases[] = {{"genetic search", 1}, {"typed thresholds", 0}};
    for (const Case& k : cases) {
        SmallRun fast(110, 10, 3, test::two_regime_series(120, 23)), plain(110, 10, 3, test::two_regime_series(120, 23)),
            unrefined(110, 10, 3, test::two_regime_series(120, 23));
        for (SmallRun* r : {&fast, &plain, &unrefined}) {
            ModelParameters& m = r->ctx.settings.model;
            r->ctx.settings.ga.n_iterations = 3;
            r->ctx.settings.ga.n_chromosomes = 6;
            m.select_model = k.select_model;
            m.n_thresholds = 1;
            m.user_thresholds[0] = r->sorted[30];
            r->ctx.refine = r != &unrefined;
        }
        plain.ctx.plain_path = true;
        const RunOutcome a = estimation_run(fast.ctx);
        const RunOutcome b = estimation_run(plain.ctx);
        const RunOutcome u = estimation_run(unrefined.ctx);
        ASSERT_TRUE(a.model && b.model && u.model && a.refine && b.refine) << k.name;
        EXPECT_FALSE(u.refine) << k.name;
        EXPECT_EQ(a.refine->from_fitness, u.fitness) << k.name;
        EXPECT_GT(a.fitness, u.fitness) << k.name;
        EXPECT_EQ(a.model->fitness, a.fitness) << k.name;
        EXPECT_EQ(a.fitness, b.fitness) << k.name;
        EXPECT_EQ(a.refine->from_fitness, b.refine->from_fitness) << k.name;
        EXPECT_EQ(a.refine->candidates, b.refine->candidates) << k.name;
        EXPECT_EQ(a.model->thresholds, b.model->thresholds) << k.name;
        const char* residuals = k.select_model == 0 ? "Gorva/Output/Residuals.txt" : "Residuals.txt";
        EXPECT_EQ(test::read_file(fast.dir.path() / residuals), test::read_file(plain.dir.path() / residuals))
            << k.name;
    }
}
