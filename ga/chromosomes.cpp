/*
 * Evolves a population in place, with each chromosome's genes in one contiguous run. Selection and
 * crossover each draw a fresh random permutation and read it two entries at a time as pairs, while
 * mutation walks the chromosomes in index order. Crossover and mutation build their result in
 * scratch vectors and write it back only after check_chromosome accepts it, so a rejected result
 * leaves the genes as they were.
 */
#include "ga/chromosomes.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ga/chromosome.hpp"
#include "numeric/random.hpp"
#include "numeric/stats.hpp"

namespace gorva {

namespace {

bool feasible(std::span<const int> genes, int N, const Feasibility& rules) {
    return check_chromosome(genes, rules.sort_order, N, rules.max_regimes, rules.min_obs, rules.max_ar_order,
                            rules.delay) == ChromosomeCheck::Feasible;
}

}  // namespace

Chromosomes::Chromosomes(const imatrix& population, int C, int N) : Chromosomes(C, N) {
    for (int c = 0; c < C; ++c)
        for (int h = 0; h < N; ++h) (*this)[c][h] = population[h][c];
}

std::vector<int> random_ranking_sorted(int C) {
    std::vector<double> keys(static_cast<std::size_t>(C));
    for (double& k : keys) k = uniform_random();
    // The plain ranking takes the smallest remaining key, the last index among equal ones.
    std::vector<int> by_place(static_cast<std::size_t>(C));
    std::iota(by_place.begin(), by_place.end(), 0);
    // The index tie-break makes the order total, so the unstable std::sort has just one possible
    // answer: keys 0.5, 0.2, 0.5 give by_place 1, 2, 0.
    std::sort(by_place.begin(), by_place.end(), [&](int a, int b) {
        return keys[a] < keys[b] || (keys[a] == keys[b] && a > b);
    });
    std::vector<int> rank(static_cast<std::size_t>(C) + 1, 0);
    // Inverts by_place: 1, 2, 0 becomes rank 2, 0, 1, followed by the extra zero.
    for (int place = 0; place < C; ++place) rank[by_place[place]] = place;
    return rank;
}

void selection(Chromosomes& population, std::span<const double> fitness_values, double p_selection) {
    const int C = population.size();
    const std::vector<int> rank = random_ranking_sorted(C);
    // With an odd C the last entry of the permutation has no partner and sits out: C = 5 pairs
    // entries 0-1 and 2-3.
    for (int i = 0; i <= C - 2; i += 2) {
        const int a = rank[i], b = rank[i + 1];
        const bool a_wins = fitness_values[a] > fitness_values[b];
        const int winner = a_wins ? a : b, loser = a_wins ? b : a;
        // Drawn for each pair whatever the fitness values are, which keeps the number of draws
        // fixed for a given C.
        if (uniform_random() <= p_selection) {
            const std::span<const int> from = population[winner];
            std::copy(from.begin(), from.end(), population[loser].begin());
        }
    }
}

void crossover(Chromosomes& population, double p_crossover, const Feasibility& rules) {
    const int C = population.size(), N = population.length();
    if (C == 1) return;
    const std::vector<int> rank = random_ranking_sorted(C);
    const int pairs = static_cast<int>(std::ceil(C * p_crossover / 2.0));
    std::vector<int> A(static_cast<std::size_t>(N)), B(static_cast<std::size_t>(N));
    for (int i = 0; i < pairs; ++i) {
        const int a = rank[2 * i], b = rank[2 * i + 1];
        const int cut = rng_next() % N;
        const std::span<int> ga = population[a], gb = population[b];
        std::copy(ga.begin(), ga.end(), A.begin());
        std::copy(gb.begin(), gb.end(), B.begin());
        // Genes 0..cut stay and genes cut + 1..N - 1 change sides; a cut of N - 1 leaves an empty
        // tail.
        std::swap_ranges(A.begin() + cut + 1, A.end(), B.begin() + cut + 1);
        if (feasible(A, N, rules) && feasible(B, N, rules)) {
            std::copy(A.begin(), A.end(), ga.begin());
            std::copy(B.begin(), B.end(), gb.begin());
        }
    }
}

void mutation(Chromosomes& population, double p_mutation, const Feasibility& rules) {
    const int C = population.size(), N = population.length();
    const int d = rules.delay;
    std::vector<int> candidate(static_cast<std::size_t>(N));
    for (int c = 0; c < C; ++c) {
        const std::span<int> genes = population[c];
        std::copy(genes.begin(), genes.end(), candidate.begin());
        bool changed = false;
        // The range leaves d + 1 genes alone at the front and d at the back: N = 10 and d = 2 give
        // genes 3..7.
        for (int h = d + 1; h <= N - d - 1; ++h)
            if (uniform_random() < p_mutation) {
                candidate[h] = 1 - candidate[h];
                changed = true;
            }
        // An unchanged chromosome is copied over itself by the plain operator: nothing to do.
        if (changed && feasible(candidate, N, rules)) std::copy(candidate.begin(), candidate.end(), genes.begin());
    }
}

}  // namespace gorva
