#pragma once

// The exhaustive search: instead of breeding chromosomes, score every one with at most two
// thresholds.
//
// 1. Candidates, in a fixed order: the single-regime model first, then every one-threshold
//    chromosome by ascending position, then every two-threshold chromosome by ascending first,
//    then second position. A chromosome with thresholds is a candidate only when the search's
//    own feasibility test (check_chromosome) accepts it; the single-regime model always is, as
//    it always stands in the search's first generation.
// 2. Scores: the fitness the genetic search gives the chromosome (the fit, then the fitness of
//    the assessment, with the run's FitInput and AssessInput; a rejected fit scores 0), on the
//    fast path unless the run asks for the plain one. The candidates are shared
//    out in chunks between worker threads, each with its own scratch. Before them, the
//    single-regime model goes once through the run's own scorer on the run's thread, as the
//    search's first evaluation does, so a file or settings error shows before the long part.
// 3. The best: the highest fitness, the earliest candidate among equals (so fewer thresholds,
//    then lower positions). Scores are stored per candidate and merged in candidate order, so
//    the result does not depend on the number of threads or on their timing.
// 4. The run reports the best chromosome as after a search (the iteration text shows the number
//    of candidates scored).

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/assess.hpp"
#include "model/fast_fit.hpp"
#include "model/fit.hpp"
#include "run/genetic_search.hpp"
#include "run/plan.hpp"
#include "run/score.hpp"

namespace gorva {

// The exhaustive road tries at most this many thresholds.
inline constexpr int kExhaustiveMaxThresholds = 2;
// Worker threads that score the candidates.
inline constexpr int kExhaustiveWorkers = 2;

// One candidate: the sorted positions of its k inner ones, ascending (k = 0, 1 or 2).
struct Candidate {
    int k = 0;
    std::array<int, kExhaustiveMaxThresholds> positions{};

    bool operator==(const Candidate&) const = default;
};

// Every candidate with at most min(max_regimes - 1, 2) thresholds, in the fixed order above.
std::vector<Candidate> exhaustive_candidates(std::span<const int> sort_order, int n, int max_regimes, int min_obs,
                                             int max_ar_order, int delay);

// The genes of a candidate (boundary genes and its inner ones set) in `genes` (n entries).
void candidate_genes(const Candidate& c, std::span<int> genes);

// What scoring a candidate reads; the spans must outlive the scoring.
struct ScoringInput {
    std::span<const double> series;  // the sample followed by the held-out values
    std::span<const int> sort_order;
    int n = 0;
    FitInput fit;
    AssessInput assess;
    // Score with fit_threshold_model and assess_model, every fit from scratch: the reference that
    // the default fast fit (model/fast_fit.hpp) equals to the last bit.
    bool plain = false;
};


// Scores candidates one by one with a fit workspace of its own; one per worker thread. A fitted
// candidate whose fitness cannot be computed (the MSE of no held-out value) throws the RunError
// the search raises for it.
class CandidateScorer {
public:
    explicit CandidateScorer(const ScoringInput& in);
    CandidateScore score(const Candidate& c);

private:
    const ScoringInput& in_;
    std::vector<int> genes_;
    FitWorkspace workspace_;
};

// What scoring a list of candidates gave.
struct ExhaustiveScores {
    std::vector<double> fitness;         // per candidate; 0 when rejected or never scored
    std::vector<FitRejection> rejection;  // per candidate
    std::vector<char> scored;            // per candidate: 1 once scored
    std::size_t n_scored = 0;
    bool stopped = false;  // `poll` asked to stop before every candidate was scored
    // The error of the earliest candidate that raised one; every earlier candidate was scored.
    std::exception_ptr error;
    std::size_t error_candidate = 0;
};

// Called on the calling thread about every tenth of a second with the number of candidates
// scored so far; returning false stops the scoring early.
using ScoringPoll = std::function<bool(std::size_t done)>;

// Scores the candidates with `workers` threads.
ExhaustiveScores score_candidates(const ScoringInput& in, std::span<const Candidate> candidates, int workers,
                                  const ScoringPoll& poll = {});

struct ExhaustiveResult {
    std::vector<int> best_chromosome;  // n genes of the best candidate; empty when none scored above 0
    double best_fitness = 0.0;
    std::size_t n_scored = 0;
};

// The exhaustive road of the estimation run: the single-regime model through `first` (the run's
// scorer with its file checks), then every candidate on the workers, with progress, stop
// requests and plain messages through `observer`.
ExhaustiveResult exhaustive_search(const RunPlan& plan, const Sample& sample, Scorer& first, RunObserver& observer);

}  // namespace gorva
