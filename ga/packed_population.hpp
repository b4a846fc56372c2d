#pragma once

// The population stored chromosome after chromosome (each one's genes contiguous), with the
// genetic operators over it. They draw the same random numbers in the same order and give the
// same population as the operators over the gene-major matrix of ga/operators.hpp, which stay the
// plain reference.
//
// Each chromosome may carry its fitness: a copy carries it along, a change drops it, so a search
// scores only chromosomes that changed. The feasibility test counts the observations of a range
// of sorted positions from prefix counts made once per run.

#include <span>
#include <vector>

#include "ga/chromosome.hpp"
#include "ga/operators.hpp"
#include "numeric/arrays.hpp"

namespace gorva {

class PackedPopulation {
public:
    PackedPopulation(int C, int N)
        : C_(C), N_(N), genes_(static_cast<std::size_t>(C) * N, 0), scores_(static_cast<std::size_t>(C), 0.0),
          scored_(static_cast<std::size_t>(C), 0) {}
    // Columns 0..C-1, rows 0..N-1 of a gene-major population.
    PackedPopulation(const imatrix& population, int C, int N);

    int size() const { return C_; }
    int length() const { return N_; }
    std::span<int> operator[](int c) { return {genes_.data() + static_cast<std::size_t>(c) * N_, static_cast<std::size_t>(N_)}; }
    std::span<const int> operator[](int c) const {
        return {genes_.data() + static_cast<std::size_t>(c) * N_, static_cast<std::size_t>(N_)};
    }

    bool scored(int c) const { return scored_[static_cast<std::size_t>(c)] != 0; }
    double score(int c) const { return scores_[static_cast<std::size_t>(c)]; }
    void set_score(int c, double s) {
        scores_[static_cast<std::size_t>(c)] = s;
        scored_[static_cast<std::size_t>(c)] = 1;
    }
    void copy(int from, int to);
    void changed(int c) { scored_[static_cast<std::size_t>(c)] = 0; }

private:
    int C_, N_;
    std::vector<int> genes_;
    std::vector<double> scores_;
    std::vector<char> scored_;
};

// check_chromosome with the observation counts taken from prefix sums.
class FeasibilityTest {
public:
    FeasibilityTest(const Feasibility& rules, int N);
    ChromosomeCheck check(std::span<const int> genes) const;
    bool feasible(std::span<const int> genes) const { return check(genes) == ChromosomeCheck::Feasible; }
    const Feasibility& rules() const { return rules_; }
    // Observations counted at sorted positions start..end-1 (a regime's count).
    int observations(int start, int end) const { return counted_before_[end] - counted_before_[start]; }

private:
    Feasibility rules_;
    int N_;
    std::vector<int> counted_before_;  // observations counted at sorted positions below h
};

// The permutation of random_ranking (same C draws, ties to the later index), sorted in
// O(C log C). Entry C is 0, as in the plain ranking.
std::vector<int> random_ranking_sorted(int C);

void selection(PackedPopulation& population, std::span<const double> fitness_values, double p_selection);
void crossover(PackedPopulation& population, double p_crossover, const FeasibilityTest& test);
void mutation(PackedPopulation& population, double p_mutation, const FeasibilityTest& test);

}  // namespace gorva
