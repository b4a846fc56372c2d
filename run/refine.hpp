#pragma once

// Refinement of a search's or a typed fit's result: a local search over threshold sets.
//
// 1. The start: the result's thresholds as sorted positions of the threshold variable, with the
//    fitness the run gave it.
// 2. Moves of one threshold: each threshold moved to every other position, one threshold added
//    at every position (while fewer than min(max_regimes - 1, 3)), each threshold dropped; only
//    the sets the search's feasibility test accepts count. They are scored as the exhaustive
//    search scores its candidates (the screen's bounds, then exact fits of those that can be the
//    best), and the best of them, the earliest in the exhaustive search's order among equals,
//    replaces the current set when its fitness is strictly higher. Repeated until none is.
// 3. Then changes of two thresholds at a time (two moves of step 2 combined: two thresholds
//    moved, one moved and one added or dropped, two added or dropped). An improvement goes back
//    to step 2; none ends the refinement.
// The result depends only on the start, the sample and the settings (not on the threads), and the
// plain path gives the same doubles.

#include <cstddef>
#include <vector>

#include "run/exhaustive.hpp"

namespace gorva {

struct Refinement {
    Candidate best;                // the thresholds reached (the start when nothing improved)
    double from_fitness = 0.0;     // the start's fitness
    double fitness = 0.0;          // the fitness reached
    std::size_t candidates = 0;    // candidates scored
    bool stopped = false;          // a stop request ended it early
};

// The one-threshold moves (step 2) or the two-threshold changes (step 3) of `c` that `rules`
// accept, in the exhaustive search's order, `c` itself left out.
std::vector<Candidate> refine_neighbours(const Candidate& c, const CandidateRules& rules, int changes);

// Steps 2 and 3 from `start` with fitness `start_fitness`; `poll` as in best_of_stream.
Refinement refine_candidate(const ScoringInput& in, const CandidateRules& rules, const Candidate& start,
                            double start_fitness, int workers, const ScoringPoll& poll = {});

// The refinement of a run's result from `start` (fitness `start_fitness`) under the run's
// settings; a stop request through `observer` ends it with the best set so far.
Refinement refine_result(const RunPlan& plan, const Sample& sample, const Candidate& start, double start_fitness,
                         RunObserver& observer);

// The sorted positions of a chromosome's inner ones (at most 3 are taken).
Candidate candidate_of_genes(std::span<const int> genes);
// The sorted positions holding typed threshold values (the first position of each value), ascending
// and without repeats.
Candidate candidate_of_values(std::span<const double> sorted_values, std::span<const double> thresholds);

}  // namespace gorva
