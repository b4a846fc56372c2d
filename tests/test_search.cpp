/*
 * Exercises the building blocks of the genetic threshold search: sorting the series, judging a
 * chromosome, drawing a first generation and applying selection, crossover and mutation. A
 * chromosome is one column of a population matrix, and row h holds its gene for position h of the
 * sorted series, where an inner 1 marks a threshold. A first generation takes two steps,
 * initial_population and then complete. The operators draw from one shared random generator, so
 * their tests seed it first and count the numbers consumed by comparing the next one with that of
 * a restarted sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ga/chromosome.hpp"
#include "ga/operators.hpp"
#include "ga/population.hpp"
#include "model_fixture.hpp"
#include "run/plan.hpp"
#include "numeric/random.hpp"
#include "numeric/stats.hpp"

using namespace gorva;

namespace {

// Entries of `ones` are used as indices without a check, so each must lie in 0..n-1; genes_with(5,
// {0, 4}) gives 1, 0, 0, 0, 1.
std::vector<int> genes_with(int n, std::vector<int> ones) {
    std::vector<int> g(static_cast<std::size_t>(n), 0);
    for (int h : ones) g[static_cast<std::size_t>(h)] = 1;
    return g;
}

// With this order, sorted position and time index coincide, so expected results can be worked out
// from gene positions alone.
std::vector<int> identity_order(int n) {
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    return order;
}

std::vector<int> column(const imatrix& population, int c, int N) {
    std::vector<int> g;
    for (int h = 0; h < N; ++h) g.push_back(population[h][c]);
    return g;
}

// The values are matched by position, so their order must follow that of PopulationShape.
PopulationShape shape_of(const Context& ctx) {
    const ModelParameters& m = ctx.model();
    return {ctx.ga().n_chromosomes, m.n_observations, m.max_regimes, m.min_obs, m.max_ar_order, m.delay};
}

// The boundary genes 0 and N-1 are expected only after this step. The flag is true only if
// course_file equals kLynxCourseFile exactly.
void complete(const Context& ctx, imatrix& population) {
    complete_first_generation(ctx.ga().n_chromosomes, ctx.model().n_observations,
                              ctx.model().course_file == kLynxCourseFile, population);
}

// Skips `count` numbers of the generator and returns the next one.
int after(std::uint32_t seed, int count) {
    // This restarts the shared generator, so a number to be compared with the result must be drawn
    // before the call.
    rng_seed(seed);
    for (int i = 0; i < count; ++i) rng_next();
    return rng_next();
}

}  // namespace

TEST(SortSeries, IsStable) {
    const std::vector<double> x{5, 3, 5, 1};
    std::vector<int> order(4);
    std::vector<double> sorted(4);
    sort_series(x, 4, order, sorted);
    EXPECT_EQ(sorted, (std::vector<double>{1, 3, 5, 5}));
    // order[i] is the original index of the i-th smallest value; the two fives, at indices 0 and
    // 2, keep that sequence.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2}));
}

TEST(CheckChromosome, ReasonCodes) {
    const int n = 100;
    const std::vector<int> order = identity_order(n);
    struct Case {
        const char* what;
        std::vector<int> ones;
        int n, max_regimes, min_obs, max_ar_order, delay;
        ChromosomeCheck expected;
    };
    // Without inner genes min_obs plays no part: 200 passes with a sample of 100. One regime still
    // counts against max_regimes, so a limit of 0 refuses it. A threshold at 30 leaves positions
    // 0..29 below it, exactly 30, while one at 29 leaves too few. In the last row t = h + 1 must
    // reach order 5, so positions 0..3 do not count and only 26 of the 30 remain.
    const Case cases[] = {
        {"boundary genes only", {0, 99}, n, 1, 200, 4, 1, ChromosomeCheck::Feasible},
        {"boundary genes not looked at", {}, n, 1, 30, 4, 1, ChromosomeCheck::Feasible},
        {"sample too short for the delay", {0, 17}, 18, 4, 20, 4, 9, ChromosomeCheck::SampleTooShort},
        {"three thresholds of four regimes", {0, 25, 50, 75, 99}, n, 4, 20, 1, 1, ChromosomeCheck::Feasible},
        {"four thresholds", {0, 20, 40, 60, 80, 99}, n, 4, 10, 1, 1, ChromosomeCheck::TooManyRegimes},
        {"no regime allowed at all", {0, 99}, n, 0, 20, 1, 1, ChromosomeCheck::TooManyRegimes},
        {"a threshold below min_obs", {0, 29, 99}, n, 4, 30, 1, 1, ChromosomeCheck::RegimeTooSmall},
        {"a threshold at min_obs", {0, 30, 99}, n, 4, 30, 1, 1, ChromosomeCheck::Feasible},
        {"two thresholds closer than min_obs", {0, 30, 59, 99}, n, 4, 30, 1, 1, ChromosomeCheck::RegimeTooSmall},
        // The top regime spans 30 positions, but t = h + 2 > 99 for its last two values.
        {"top regime short of counted observations", {0, 70, 99}, n, 4, 30, 1, 2, ChromosomeCheck::RegimeTooSmall},
        {"bottom regime short of counted observations", {0, 30, 99}, n, 4, 30, 5, 1, ChromosomeCheck::RegimeTooSmall},
    };
    for (const auto& c : cases) {
        const std::vector<int> genes = genes_with(c.n, c.ones);
        EXPECT_EQ(check_chromosome(genes, order, c.n, c.max_regimes, c.min_obs, c.max_ar_order, c.delay), c.expected)
            << c.what;
    }
}

TEST(InitialPopulation, SmallPopulationsHoldOnlyBoundaryGenes) {
    // The first and last chromosomes get no inner genes, so populations of one and two consist of
    // nothing else.
    for (int C : {1, 2}) {
        Context ctx = test::make_context(100);
        ctx.settings.ga.n_chromosomes = C;
        ctx.clock = [] { return std::int64_t{50}; };
        imatrix population(0, 100, 0, C);
        const std::vector<int> order = identity_order(100);
        initial_population(shape_of(ctx), ctx.clock(), population, order);
        complete(ctx, population);
        for (int c = 0; c < C; ++c) EXPECT_EQ(column(population, c, 100), genes_with(100, {0, 99})) << C;
    }
}

TEST(InitialPopulation, DrawsFeasibleChromosomesReproduciblyFromTheClock) {
    const int N = 200, C = 12;
    Context ctx = test::make_context(N);
    ctx.settings.ga.n_chromosomes = C;
    ctx.clock = [] { return std::int64_t{1234}; };
    const std::vector<int> order = identity_order(N);
    imatrix first(0, N, 0, C), second(0, N, 0, C);
    // Both calls get the same clock reading, the only source of variation between them, so they
    // must draw the same chromosomes.
    EXPECT_EQ(initial_population(shape_of(ctx), ctx.clock(), first, order).clock_reading, 1234);
    initial_population(shape_of(ctx), ctx.clock(), second, order);
    complete(ctx, first);
    for (int c = 0; c < C; ++c) {
        const std::vector<int> g = column(first, c, N);
        // The iterators leave out genes 0 and N-1, so only thresholds are counted; four regimes
        // allow at most three.
        const int inner = static_cast<int>(std::count(g.begin() + 1, g.end() - 1, 1));
        if (c == 0 || c == C - 1) {
            EXPECT_EQ(inner, 0) << c;
        } else {
            EXPECT_GE(inner, 1);
            EXPECT_LE(inner, 3);
            // The limits are written out here rather than read from ctx, so they must stay in step
            // with what make_context supplies.
            EXPECT_EQ(check_chromosome(g, order, N, 4, 30, 4, 1), ChromosomeCheck::Feasible) << c;
        }
        EXPECT_EQ(g.front(), 1);
        EXPECT_EQ(g.back(), 1);
    }
    for (int c = 1; c < C - 1; ++c) {
        // `second` has not been through complete(), so its boundary genes are set by hand before
        // the comparison.
        std::vector<int> g = column(second, c, N);
        g.front() = g.back() = 1;
        EXPECT_EQ(g, column(first, c, N)) << c;
    }
}

TEST(InitialPopulation, GivesUpWhenNothingIsFeasible) {
    Context ctx = test::make_context(50);
    ctx.settings.model.min_obs = 200;  // no regime can hold 200 of 50 values
    // Five chromosomes leave 1 to 3 in need of inner genes; with two there would be nothing to
    // draw and nothing to give up on.
    ctx.settings.ga.n_chromosomes = 5;
    imatrix population(0, 50, 0, 5);
    const std::vector<int> order = identity_order(50);
    EXPECT_TRUE(initial_population(shape_of(ctx), ctx.clock(), population, order).gave_up);
    complete(ctx, population);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(column(population, c, 50), genes_with(50, {0, 49}));
}

TEST(InitialPopulation, LynxCourseFileStartsChromosomeZeroWithGene68) {
    struct Case {
        const char* file;
        int N;
        bool gene68;
    };
    // The name must match in case and in slash, and position 68 must lie within the sample: N = 70
    // has it, N = 65 does not.
    const Case cases[] = {{"Gorva/LynxCanadian.txt", 100, true},
                          {"Gorva/lynxcanadian.txt", 100, false},
                          {"Gorva\\LynxCanadian.txt", 100, false},
                          {"Gorva/LynxCanadian.txt", 65, false},
                          {"Gorva/LynxCanadian.txt", 70, true}};
    for (const auto& c : cases) {
        Context ctx = test::make_context(c.N);
        ctx.settings.model.course_file = c.file;
        ctx.settings.ga.n_chromosomes = 1;
        // The matrix keeps 100 as its row bound whatever c.N is, so row 68 can be read even for N
        // = 65.
        imatrix population(0, 100, 0, 1);
        complete(ctx, population);
        EXPECT_EQ(population[68][0] == 1, c.gene68) << c.file << " " << c.N;
    }
}

TEST(Operators, DrawOneNumberPerKeyPairAndGene) {
    const int N = 100, C = 30;
    const std::vector<int> order = identity_order(N);
    const Feasibility rules{order, 4, 30, 4, 1};
    imatrix population(0, N, 0, C);
    std::vector<double> fitness(C, 0.5);

    // Crossover: C keys and one cut per pair; 30 chromosomes and 0.9 make 14 pairs.
    rng_seed(77);
    crossover(population, C, N, 0.9, rules);
    {
        // Drawn into a local first: after() reseeds the generator, and the order in which macro
        // arguments are evaluated is not fixed.
        const int next = rng_next();
        EXPECT_EQ(next, after(77, C + 14));
    }

    // Selection: C keys and one number per tournament.
    rng_seed(78);
    selection(population, fitness, C, N, 0.6);
    {
        const int next = rng_next();
        // 30 keys and 15 tournaments make 45 numbers.
        EXPECT_EQ(next, after(78, C + C / 2));
    }

    // Mutation: one number per position d+1 .. N-d-1 of every chromosome, flipped or not.
    rng_seed(79);
    mutation(population, C, N, 0.0, rules);
    {
        const int next = rng_next();
        // With d = 1 the positions run from 2 to 98, which is 97 = N - 3 per chromosome and 2910
        // in all. The probability of 0 shows that numbers are drawn even where no gene flips.
        EXPECT_EQ(next, after(79, C * (N - 3)));
    }

    // An odd population whose pairs outnumber it reads the spare rank (0): three keys, two cuts.
    rng_seed(80);
    crossover(population, 3, N, 1.0, rules);
    {
        const int next = rng_next();
        EXPECT_EQ(next, after(80, 3 + 2));
    }

    // A population of one has no pair and draws nothing.
    rng_seed(81);
    crossover(population, 1, N, 1.0, rules);
    {
        const int next = rng_next();
        EXPECT_EQ(next, after(81, 0));
    }
}

TEST(Operators, SelectionCopiesTheWinnerAndTheSecondWinsATie) {
    const int N = 10, C = 2;
    imatrix population(0, N, 0, C);
    population[3][0] = 1;  // chromosome 0 differs from chromosome 1
    const std::vector<double> tie{0.5, 0.5};
    // Whichever chromosome comes second in the pairing wins the tie; with p_selection 1 it is copied.
    rng_seed(5);
    // Ranking with the seed that selection gets next reveals the pairing it will use, so the
    // expected winner is known beforehand.
    const ivector rank = random_ranking(C);
    const int second = rank[1];
    rng_seed(5);
    selection(population, tie, C, N, 1.0);
    EXPECT_EQ(population[3][0], population[3][1]);
    // If chromosome 0 came second, its 1 was copied to chromosome 1; otherwise its 1 was
    // overwritten by 0.
    EXPECT_EQ(population[3][0], second == 0 ? 1 : 0);

    imatrix untouched(0, N, 0, C);
    untouched[3][0] = 1;
    rng_seed(5);
    selection(untouched, std::vector<double>{0.9, 0.1}, C, N, 0.0);  // 0 copies only on a draw of exactly 0
    EXPECT_EQ(untouched[3][0], 1);
    EXPECT_EQ(untouched[3][1], 0);
}

TEST(Operators, GenerationsKeepEveryChromosomeFeasibleWithItsBoundaryGenes) {
    const int N = 150, C = 20, d = 2;
    Context ctx = test::make_context(N);
    ctx.settings.ga.n_chromosomes = C;
    ctx.settings.model.delay = d;
    // These settings shape the first generation and must agree with the literals in `rules` and in
    // the check_chromosome call below, or chromosomes would be drawn under one set of limits and
    // judged under another.
    ctx.settings.model.min_obs = 20;
    ctx.clock = [] { return std::int64_t{99}; };
    test::Noise noise(4);
    std::vector<double> x(N);
    for (double& v : x) v = noise.next();
    std::vector<int> order(N);
    std::vector<double> sorted(N);
    // Sorting noise gives an order that is a real permutation, so time index and sorted position
    // differ here, unlike with identity_order.
    sort_series(x, N, order, sorted);

    imatrix population(0, N, 0, C);
    initial_population(shape_of(ctx), ctx.clock(), population, order);
    complete(ctx, population);
    const Feasibility rules{order, 4, 20, 4, d};
    std::vector<std::vector<int>> edges_before;
    for (int c = 0; c < C; ++c) {
        const std::vector<int> g = column(population, c, N);
        edges_before.push_back(std::vector<int>(g.begin(), g.begin() + d + 1));
    }
    for (int generation = 0; generation < 40; ++generation) {
        std::vector<double> fitness;
        // Random fitness is enough, because feasibility must survive whichever chromosomes win.
        for (int c = 0; c < C; ++c) fitness.push_back(uniform_random());
        selection(population, fitness, C, N, 0.9);
        crossover(population, C, N, 0.9, rules);
        mutation(population, C, N, 0.05, rules);
        for (int c = 0; c < C; ++c) {
            const std::vector<int> g = column(population, c, N);
            ASSERT_EQ(check_chromosome(g, order, N, 4, 20, 4, d), ChromosomeCheck::Feasible) << generation << " " << c;
            ASSERT_EQ(g.front(), 1);
            ASSERT_EQ(g.back(), 1);
            // Mutation never touches 0..d or N-d..N-1; the first positions hold 1, 0, 0.
            ASSERT_EQ(std::vector<int>(g.begin(), g.begin() + d + 1), (std::vector<int>{1, 0, 0}));
            // These are positions 148 and 149: the boundary gene stays 1 and its neighbour stays
            // 0.
            ASSERT_EQ(std::vector<int>(g.end() - d, g.end()), (std::vector<int>{0, 1}));
        }
    }
}
