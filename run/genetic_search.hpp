#pragma once

// The genetic search: one generation loop over a scorer and an observer.
//
// 1. The first generation is drawn from the clock reading (ga/population) and completed.
// 2. For each generation 0..n_iterations: the observer is told the generation is about to be
//    scored; every chromosome not scored since it last changed is scored; the lowest column of
//    the highest fitness replaces the best chromosome when strictly better than the best so
//    far. A stop request after a generation makes it the last one. Then selection, crossover and
//    mutation make the next generation.
// The same loop runs over the gene-major population with the plain operators (the reference)
// and over the packed population with the fast ones; both draw the same numbers and breed the
// same chromosomes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "run/plan.hpp"
#include "run/score.hpp"

namespace gorva {

// What a search reports while it goes on; the run decides how it is shown.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A generation about to be scored (done = generation, last = n_iterations), or the candidates
    // scored so far (the plan's progress unit says which).
    virtual void progress(int done, int last) = 0;
    // The plain message of a rejected fit or of a search that cannot draw thresholds.
    virtual void message(std::string_view text) = 0;
    virtual bool stop_requested() = 0;
};

struct SearchResult {
    std::int64_t seed = 0;              // the clock reading the first generation started from
    std::vector<int> best_chromosome;   // n genes; all zero when nothing scored above 0
    double best_fitness = 0.0;
    int last_generation = 0;            // the last generation scored
};

// Runs the search; `scorer` is the plain or the fast one, the population layout follows
// plan.plain. Fit rejections with a message reach the observer as they happen.
SearchResult genetic_search(const RunPlan& plan, const Sample& sample, std::int64_t clock_reading, Scorer& scorer,
                            RunObserver& observer);

}  // namespace gorva
