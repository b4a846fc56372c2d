#pragma once

#include <span>

#include "numeric/arrays.hpp"

namespace gorva {

// The settings the feasibility test of crossover and mutation needs.
struct Feasibility {
    std::span<const int> sort_order;
    int max_regimes;
    int min_obs;
    int max_ar_order;
    int delay;
};

// A random permutation of 0..C-1 from C uniform keys: rank[j] is the place of key j in ascending
// order, the last index winning among equal keys. rank[C] stays 0.
ivector random_ranking(int C);

// Pairwise tournaments over the random pairing: the fitter (the second on a tie) is copied over
// the other when a uniform number is at most p_selection.
void selection(imatrix& population, std::span<const double> fitness_values, int C, int N, double p_selection);

// ceil(C p_crossover / 2) random pairs exchange their genes behind a random cut; a pair changes
// only when both children are feasible. A population of one has no pair.
void crossover(imatrix& population, int C, int N, double p_crossover, const Feasibility& rules);

// Every gene d+1..N-d-1 of every chromosome flips with probability p_mutation (one draw per
// gene); a mutated chromosome replaces its column only when feasible.
void mutation(imatrix& population, int C, int N, double p_mutation, const Feasibility& rules);

}  // namespace gorva
