/*
 * Evolves contiguously stored chromosomes while keeping track of which fitness scores are still
 * valid. FeasibilityTest turns the sort order into prefix counts once, and crossover and mutation
 * then query it for each candidate. Selection moves genes and score together through copy, whereas
 * the other two write genes through the mutable span and must call changed afterwards, because the
 * span itself does not touch the scored flag. Shortcuts that skip work come after the random
 * draws, so they do not alter the sequence of draws.
 */
#include "ga/packed_population.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "numeric/random.hpp"
#include "numeric/stats.hpp"

namespace gorva {

PackedPopulation::PackedPopulation(const imatrix& population, int C, int N) : PackedPopulation(C, N) {
    for (int c = 0; c < C; ++c)
        for (int h = 0; h < N; ++h) (*this)[c][h] = population[h][c];
}

// Takes the scored flag along with the score, so copying an unscored chromosome also marks the
// target as unscored.
void PackedPopulation::copy(int from, int to) {
    const std::span<const int> source = (*this)[from];
    std::copy(source.begin(), source.end(), (*this)[to].begin());
    scores_[static_cast<std::size_t>(to)] = scores_[static_cast<std::size_t>(from)];
    scored_[static_cast<std::size_t>(to)] = scored_[static_cast<std::size_t>(from)];
}

// The counts are fixed here, so a later change to the data behind sort_order does not reach check.
// The stored rules hold only a span of that data, not a copy.
FeasibilityTest::FeasibilityTest(const Feasibility& rules, int N)
    : rules_(rules), N_(N), counted_before_(static_cast<std::size_t>(N) + 1, 0) {
    for (int h = 0; h < N; ++h) {
        // The value at time sort_order[h] governs the observation delay steps later. Sort order 2,
        // 0, 3, 1 with delay 1, max_ar_order 2 and N = 4 gives t = 3, 1, 4, 2; t = 4 is out of
        // range, so the prefix counts are 0, 1, 2, 2, 3.
        const int t = rules.sort_order[h] + rules.delay;
        counted_before_[h + 1] = counted_before_[h] + (rules.max_ar_order - 1 <= t && t <= N - 1 ? 1 : 0);
    }
}

ChromosomeCheck FeasibilityTest::check(std::span<const int> genes) const {
    const int n = N_, d = rules_.delay, m = rules_.min_obs, max_regimes = rules_.max_regimes;
    // Demands n >= 2d + 1: with d = 2, four values are too few and five are enough.
    if (n - d < d + 1) return ChromosomeCheck::SampleTooShort;
    std::array<int, 8> q{};
    int k = 0;
    for (int h = 1; h <= n - 2; ++h) {
        if (genes[h] != 1) continue;
        // A further threshold would make k + 2 regimes. With max_regimes = 3 the third threshold
        // found is refused; the second bound keeps k inside q.
        if (k + 1 >= max_regimes || k + 1 >= static_cast<int>(q.size())) return ChromosomeCheck::TooManyRegimes;
        q[k++] = h;
    }
    // Still needed when the loop found no threshold: it refuses the single regime if max_regimes
    // is below 1.
    if (k + 1 > max_regimes) return ChromosomeCheck::TooManyRegimes;
    if (k == 0) return ChromosomeCheck::Feasible;
    for (int l = 0; l + 1 < k; ++l)
        if (q[l + 1] - q[l] < m) return ChromosomeCheck::RegimeTooSmall;
    if (q[0] < m || n - q[0] < m) return ChromosomeCheck::RegimeTooSmall;
    // A threshold position opens the regime above it: n = 100 with q = 30, 60 gives positions
    // 0..29, 30..59 and 60..99. Enough positions do not guarantee enough observations, since some
    // of them have t out of range.
    for (int l = 0; l <= k; ++l) {
        const int start = l == 0 ? 0 : q[l - 1];
        const int end = l == k ? n : q[l];
        if (observations(start, end) < m) return ChromosomeCheck::RegimeTooSmall;
    }
    return ChromosomeCheck::Feasible;
}

std::vector<int> random_ranking_sorted(int C) {
    std::vector<double> keys(static_cast<std::size_t>(C));
    for (double& k : keys) k = uniform_random();
    // The plain ranking takes the smallest remaining key, the last index among equal ones.
    std::vector<int> by_place(static_cast<std::size_t>(C));
    std::iota(by_place.begin(), by_place.end(), 0);
    std::sort(by_place.begin(), by_place.end(), [&](int a, int b) {
        return keys[a] < keys[b] || (keys[a] == keys[b] && a > b);
    });
    std::vector<int> rank(static_cast<std::size_t>(C) + 1, 0);
    for (int place = 0; place < C; ++place) rank[by_place[place]] = place;
    return rank;
}

void selection(PackedPopulation& population, std::span<const double> fitness_values, double p_selection) {
    const int C = population.size();
    const std::vector<int> rank = random_ranking_sorted(C);
    for (int i = 0; i <= C - 2; i += 2) {
        const int a = rank[i], b = rank[i + 1];
        const bool a_wins = fitness_values[a] > fitness_values[b];
        const int winner = a_wins ? a : b, loser = a_wins ? b : a;
        if (uniform_random() <= p_selection) population.copy(winner, loser);
    }
}

void crossover(PackedPopulation& population, double p_crossover, const FeasibilityTest& test) {
    const int C = population.size(), N = population.length();
    if (C == 1) return;
    const std::vector<int> rank = random_ranking_sorted(C);
    const int pairs = static_cast<int>(std::ceil(C * p_crossover / 2.0));
    std::vector<int> A(static_cast<std::size_t>(N)), B(static_cast<std::size_t>(N));
    for (int i = 0; i < pairs; ++i) {
        const int a = rank[2 * i], b = rank[2 * i + 1];
        // Drawn before the tails are compared, so a pair that is skipped uses up the same draw as
        // one that is crossed.
        const int cut = rng_next() % N;
        const std::span<int> ga = population[a], gb = population[b];
        // Tails that are equal exchange nothing.
        if (std::equal(ga.begin() + cut + 1, ga.end(), gb.begin() + cut + 1)) continue;
        std::copy(ga.begin(), ga.end(), A.begin());
        std::copy(gb.begin(), gb.end(), B.begin());
        std::swap_ranges(A.begin() + cut + 1, A.end(), B.begin() + cut + 1);
        if (test.feasible(A) && test.feasible(B)) {
            std::copy(A.begin(), A.end(), ga.begin());
            std::copy(B.begin(), B.end(), gb.begin());
            // Reached only when the stored genes really differ from before, so pairs that were
            // skipped or rejected keep their scores.
            population.changed(a);
            population.changed(b);
        }
    }
}

void mutation(PackedPopulation& population, double p_mutation, const FeasibilityTest& test) {
    const int C = population.size(), N = population.length();
    const int d = test.rules().delay;
    const int below = draws_below(p_mutation);
    // The number of genes in d + 1..N - d - 1, for example 5 for N = 10 and d = 2. The floor at
    // zero keeps a short chromosome from turning a negative count into a huge vector size.
    const int count = std::max(N - 2 * d - 1, 0);
    std::vector<int> draws(static_cast<std::size_t>(count));
    std::vector<int> flips;
    flips.reserve(static_cast<std::size_t>(count));
    std::vector<int> candidate(static_cast<std::size_t>(N));
    for (int c = 0; c < C; ++c) {
        // Refills the whole buffer for each chromosome, before it is known whether any gene flips;
        // draw i belongs to gene d + 1 + i.
        rng_fill(draws);
        flips.clear();
        for (int i = 0; i < count; ++i)
            if (draws[i] < below) flips.push_back(d + 1 + i);
        // An unchanged chromosome would be copied over itself: nothing to do.
        if (flips.empty()) continue;
        const std::span<int> genes = population[c];
        std::copy(genes.begin(), genes.end(), candidate.begin());
        for (int h : flips) candidate[h] = 1 - candidate[h];
        if (test.feasible(candidate)) {
            std::copy(candidate.begin(), candidate.end(), genes.begin());
            population.changed(c);
        }
    }
}

}  // namespace gorva
