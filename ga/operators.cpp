/*
 * Runs the genetic operators on a matrix indexed gene first, so a chromosome is a column and is
 * copied gene by gene. Selection overwrites losing columns directly; crossover and mutation work
 * on scratch vectors and store them only when check_chromosome finds them feasible. Pairs come
 * from random_ranking, drawn anew on each call.
 */
#include "ga/operators.hpp"

#include <cmath>
#include <utility>

#include "ga/chromosome.hpp"
#include "numeric/random.hpp"
#include "numeric/stats.hpp"

namespace gorva {

namespace {

ChromosomeCheck check(const ivector& genes, int N, const Feasibility& rules) {
    return check_chromosome(genes.span(), rules.sort_order, N, rules.max_regimes, rules.min_obs, rules.max_ar_order,
                            rules.delay);
}

}  // namespace

// Selects the smallest key not yet taken C times over, which costs O(C^2). Both taken and the last
// entry of rank are used without being set first, so they rely on ivector starting out as zeros.
ivector random_ranking(int C) {
    dvector keys(0, C);
    ivector rank(0, C);
    ivector taken(0, C);
    for (int j = 0; j < C; ++j) keys[j] = uniform_random();
    for (int i = 0; i < C; ++i) {
        int found = -1;
        for (int j = 0; j < C; ++j) {
            if (taken[j]) continue;
            // The <= lets a later index replace an equal earlier one: keys 0.5, 0.2, 0.5 give rank
            // 2, 0, 1.
            if (found < 0 || keys[j] <= keys[found]) found = j;
        }
        rank[found] = i;
        taken[found] = 1;
    }
    return rank;
}

void selection(imatrix& population, std::span<const double> fitness_values, int C, int N, double p_selection) {
    const ivector rank = random_ranking(C);
    for (int i = 0; i <= C - 2; i += 2) {
        const int a = rank[i], b = rank[i + 1];
        const bool a_wins = fitness_values[a] > fitness_values[b];
        const int winner = a_wins ? a : b, loser = a_wins ? b : a;
        if (uniform_random() <= p_selection)
            for (int h = 0; h < N; ++h) population[h][loser] = population[h][winner];
    }
}

void crossover(imatrix& population, int C, int N, double p_crossover, const Feasibility& rules) {
    if (C == 1) return;
    const ivector rank = random_ranking(C);
    // Rounds up, so C = 10 with p_crossover = 0.5 gives ceil(2.5) = 3 pairs.
    const int pairs = static_cast<int>(std::ceil(C * p_crossover / 2.0));
    ivector A(0, N), B(0, N);
    for (int i = 0; i < pairs; ++i) {
        const int a = rank[2 * i], b = rank[2 * i + 1];
        const int cut = rng_next() % N;
        for (int h = 0; h < N; ++h) {
            A[h] = population[h][a];
            B[h] = population[h][b];
        }
        for (int h = cut + 1; h < N; ++h) std::swap(A[h], B[h]);
        // Both children are tested before either is stored, so the pair changes together or not at
        // all.
        if (check(A, N, rules) == ChromosomeCheck::Feasible && check(B, N, rules) == ChromosomeCheck::Feasible) {
            for (int h = 0; h < N; ++h) {
                population[h][a] = A[h];
                population[h][b] = B[h];
            }
        }
    }
}

void mutation(imatrix& population, int C, int N, double p_mutation, const Feasibility& rules) {
    const int d = rules.delay;
    ivector candidate(0, N);
    for (int c = 0; c < C; ++c) {
        for (int h = 0; h < N; ++h) candidate[h] = population[h][c];
        for (int h = d + 1; h <= N - d - 1; ++h)
            if (uniform_random() < p_mutation) candidate[h] = 1 - candidate[h];
        // The candidate is tested as a whole after its last flip; one infeasible result discards
        // all its flips, though their draws are spent.
        if (check(candidate, N, rules) == ChromosomeCheck::Feasible)
            for (int h = 0; h < N; ++h) population[h][c] = candidate[h];
    }
}

}  // namespace gorva
