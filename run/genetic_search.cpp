/*
 * Breeds a population of chromosomes and keeps the fittest one seen. The entry point draws and
 * completes the first generation in a gene-major matrix, then wraps it in one of two layouts. The
 * shared loop works on a layout through scored, genes, set_score, breed and, where it exists,
 * stored, so both layouts go through the same steps. Within a generation the order is score, keep
 * the best, then breed, because breeding changes the chromosomes the scores belong to.
 */
#include "run/genetic_search.hpp"

#include <algorithm>

#include "ga/operators.hpp"
#include "ga/packed_population.hpp"
#include "ga/population.hpp"
#include "numeric/arrays.hpp"

namespace gorva {

namespace {

// The plain layout: the gene-major matrix and the reference operators; every chromosome is
// scored in every generation.
class GeneMajor {
public:
    GeneMajor(imatrix& population, int C, int N, const Feasibility& rules)
        : population_(population), C_(C), N_(N), rules_(rules), genes_(static_cast<std::size_t>(N)) {}
    bool scored(int) const { return false; }
    // The matrix keeps one gene of all chromosomes together, so column c is gathered into a buffer
    // shared by all calls. The span returned holds chromosome c only until the next call.
    std::span<const int> genes(int c) {
        for (int h = 0; h < N_; ++h) genes_[static_cast<std::size_t>(h)] = population_[h][c];
        return genes_;
    }
    void set_score(int, double) {}
    void breed(std::span<const double> fitness, const GaParameters& ga) {
        selection(population_, fitness, C_, N_, ga.p_selection);
        crossover(population_, C_, N_, ga.p_crossover, rules_);
        mutation(population_, C_, N_, ga.p_mutation, rules_);
    }

private:
    imatrix& population_;
    int C_, N_;
    // Kept by reference, so the rules must outlive the layout.
    const Feasibility& rules_;
    std::vector<int> genes_;
};

// The fast layout: chromosome after chromosome, each carrying its fitness until changed.
class Packed {
public:
    Packed(const imatrix& population, int C, int N, const Feasibility& rules)
        : population_(population, C, N), test_(rules, N) {}
    bool scored(int c) const { return population_.scored(c); }
    std::span<const int> genes(int c) const { return population_[c]; }
    double stored(int c) const { return population_.score(c); }
    void set_score(int c, double s) { population_.set_score(c, s); }
    void breed(std::span<const double> fitness, const GaParameters& ga) {
        selection(population_, fitness, ga.p_selection);
        crossover(population_, ga.p_crossover, test_);
        mutation(population_, ga.p_mutation, test_);
    }

private:
    PackedPopulation population_;
    FeasibilityTest test_;
};

template <class Population>
void generations(const RunPlan& plan, Population& population, Scorer& scorer, RunObserver& observer,
                 SearchResult& result) {
    const GaParameters& ga = plan.ga();
    const int C = ga.n_chromosomes;
    const int N = plan.n;
    std::vector<double> fitness(static_cast<std::size_t>(C), 0.0);
    result.best_chromosome.assign(static_cast<std::size_t>(N), 0);
    // The bound is inclusive: n_iterations = 100 scores 101 generations and breeds 100 times, and
    // 0 still scores the first generation.
    for (int generation = 0; generation <= ga.n_iterations; ++generation) {
        observer.progress(generation, ga.n_iterations);
        for (int c = 0; c < C; ++c) {
            // Compiled only for a layout that has stored(). GeneMajor has none, so it goes
            // straight to the scorer for each column.
            if constexpr (requires { population.stored(c); }) {
                if (population.scored(c)) {
                    fitness[static_cast<std::size_t>(c)] = population.stored(c);
                    continue;
                }
            }
            const CandidateScore s = scorer.score(population.genes(c));
            // A rejection is reported but does not skip the column: its fitness is stored and goes
            // to selection like the others.
            if (const char* text = rejection_message(s.rejection)) observer.message(text);
            population.set_score(c, s.fitness);
            fitness[static_cast<std::size_t>(c)] = s.fitness;
        }
        const auto best = std::max_element(fitness.begin(), fitness.end());  // the lowest column of the highest
        // Strict, so a tie keeps the earlier find. With scores 0.4, 0.7, 0.7 in one generation
        // column 1 wins, and a 0.7 in a later generation does not replace it.
        if (*best > result.best_fitness) {
            result.best_fitness = *best;
            // The winner's genes are asked for again because GeneMajor's buffer still holds the
            // last column scored.
            const std::span<const int> genes = population.genes(static_cast<int>(best - fitness.begin()));
            result.best_chromosome.assign(genes.begin(), genes.end());
        }
        result.last_generation = generation;
        // A stop request makes the generation just scored the last one.
        if (generation == ga.n_iterations || observer.stop_requested()) break;
        population.breed(fitness, ga);
    }
}

}  // namespace

SearchResult genetic_search(const RunPlan& plan, const Sample& sample, std::int64_t clock_reading, Scorer& scorer,
                            RunObserver& observer) {
    const ModelParameters& mp = plan.model();
    const int N = plan.n;
    const int C = plan.ga().n_chromosomes;
    imatrix population(0, plan.total(), 0, C);
    const std::span<const int> sort_order = sample.order();

    const PopulationShape shape{C, N, mp.max_regimes, mp.min_obs, mp.max_ar_order, mp.delay};
    const FirstGeneration first = initial_population(shape, clock_reading, population, sort_order);
    if (first.gave_up)
        observer.message("No threshold model fits these settings: the search goes on with the single-regime model.");
    // This has to come before a layout is built, since Packed takes its chromosomes from the
    // matrix when it is constructed.
    complete_first_generation(C, N, plan.lynx_course, population);

    SearchResult result;
    result.seed = first.clock_reading;
    // Declared outside both branches so that it lives as long as the layout that uses it.
    const Feasibility rules{sort_order, mp.max_regimes, mp.min_obs, mp.max_ar_order, mp.delay};
    if (plan.plain) {
        GeneMajor layout(population, C, N, rules);
        generations(plan, layout, scorer, observer, result);
    } else {
        Packed layout(population, C, N, rules);
        generations(plan, layout, scorer, observer, result);
    }
    return result;
}

}  // namespace gorva
