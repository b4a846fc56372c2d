#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "run/estimation.hpp"
#include "run/exhaustive.hpp"
#include "run/refine.hpp"
#include "run/score.hpp"
#include "run/series.hpp"
#include "model_fixture.hpp"
#include "test_util.hpp"

using namespace gorva;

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

// A two-regime series of n + h values in a file of a temporary folder, and a context to run it.
struct RefineRun {
    test::TempDir dir;
    test::RecordingToolkit toolkit;
    Context ctx;
    std::vector<double> x;
    std::vector<int> order;
    std::vector<double> sorted;

    RefineRun(int n, int h, int max_regimes) {
        ctx = test::make_context(n, h);
        ctx.work_dir = dir.path();
        ctx.toolkit = &toolkit;
        ctx.clock = [] { return std::int64_t{5}; };
        ModelParameters& m = ctx.settings.model;
        m.course_file = "refine.txt";
        m.min_obs = 20;
        m.max_regimes = max_regimes;
        m.max_ar_order = 2;
        ctx.settings.ga.n_iterations = 3;
        ctx.settings.ga.n_chromosomes = 6;
        std::string text;
        for (double v : test::two_regime_series(n + h, 23)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g\n", v);
            text += buf;
        }
        dir.write("refine.txt", text);
        x.resize(static_cast<std::size_t>(n + h));
        read_series(dir.path() / "refine.txt", "refine.txt", x);
        order.resize(static_cast<std::size_t>(n));
        sorted.resize(static_cast<std::size_t>(n));
        sort_series(x, n, order, sorted);
    }
};

}  // namespace

// The neighbours of a set are every feasible set one (or two) changes away, each once, in the
// exhaustive search's order, found here by measuring the distance to every feasible candidate.
TEST(RefineNeighbours, AreEveryFeasibleSetAtThatDistance) {
    RefineRun run(110, 10, 4);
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
    RefineRun run(110, 10, 4);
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
        RefineRun fast(110, 10, 3), plain(110, 10, 3), unrefined(110, 10, 3);
        for (RefineRun* r : {&fast, &plain, &unrefined}) {
            ModelParameters& m = r->ctx.settings.model;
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
