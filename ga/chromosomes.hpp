#pragma once

// The population stored chromosome after chromosome (each one's genes contiguous), with the
// genetic operators over it. They draw the same random numbers in the same order and give the
// same population as the operators over the gene-major matrix of ga/operators.hpp, which stay the
// plain reference.

#include <span>
#include <vector>

#include "ga/operators.hpp"
#include "numeric/arrays.hpp"

namespace gorva {

class Chromosomes {
public:
    Chromosomes(int C, int N) : C_(C), N_(N), genes_(static_cast<std::size_t>(C) * N, 0) {}
    // Columns 0..C-1, rows 0..N-1 of a gene-major population.
    Chromosomes(const imatrix& population, int C, int N);

    int size() const { return C_; }
    int length() const { return N_; }
    std::span<int> operator[](int c) { return {genes_.data() + static_cast<std::size_t>(c) * N_, static_cast<std::size_t>(N_)}; }
    std::span<const int> operator[](int c) const {
        return {genes_.data() + static_cast<std::size_t>(c) * N_, static_cast<std::size_t>(N_)};
    }

private:
    int C_, N_;
    std::vector<int> genes_;
};

// The permutation of random_ranking (same C draws, ties to the later index), sorted in
// O(C log C). Entry C is 0, as in the plain ranking.
std::vector<int> random_ranking_sorted(int C);

void selection(Chromosomes& population, std::span<const double> fitness_values, double p_selection);
void crossover(Chromosomes& population, double p_crossover, const Feasibility& rules);
void mutation(Chromosomes& population, double p_mutation, const Feasibility& rules);

}  // namespace gorva
