#pragma once

// The exhaustive search: instead of breeding chromosomes, score every one with at most three
// thresholds.
//
// 1. Candidates, in a fixed order: the single-regime model first, then every one-threshold
//    chromosome by ascending position, then every two-threshold chromosome by ascending first,
//    then second position, then every three-threshold one by ascending first, second, third
//    position. A chromosome with thresholds is a candidate only when the search's own
//    feasibility test (check_chromosome) accepts it; the single-regime model always is, as it
//    always stands in the search's first generation.
// 2. Scores: the fitness the genetic search gives the chromosome (the fit, then the fitness of
//    the assessment, with the run's FitInput and AssessInput; a rejected fit scores 0), on the
//    fast path unless the run asks for the plain one. The candidates are shared out in chunks
//    between worker threads, each with its own scratch. Before them, the single-regime model
//    goes once through the run's own scorer on the run's thread, as the search's first
//    evaluation does, so a file or settings error shows before the long part.
//    With screening (the fast path, fitness by AIC), each candidate first gets a lower and an
//    upper bound of its fitness from sufficient statistics (model/screen.hpp), and only the
//    candidates the bounds cannot rule out are fitted: first those whose upper bound reaches the
//    highest lower bound, then, should the best exact fitness fall below that (a bound that did
//    not hold), those whose upper bound reaches the best exact fitness, until the best exact
//    fitness is at least the level used. Every candidate left unfitted then has an upper bound
//    below the best exact fitness, so the best and its ties are the ones fitting every
//    candidate gives.
// 3. The best: the highest fitness, the earliest candidate among equals (so fewer thresholds,
//    then lower positions). Scores are stored per candidate and merged in candidate order, so
//    the result does not depend on the number of threads or on their timing.
// 4. The run reports the best chromosome as after a search (the iteration text shows the number
//    of candidates scored).

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/assess.hpp"
#include "model/fast_fit.hpp"
#include "model/fit.hpp"
#include "ga/packed_population.hpp"
#include "model/screen.hpp"
#include "run/genetic_search.hpp"
#include "run/plan.hpp"
#include "run/score.hpp"

namespace gorva {

// The exhaustive road tries at most this many thresholds.
inline constexpr int kExhaustiveMaxThresholds = 3;
// Three thresholds are searched only when their candidates are at most this many (about 30 bytes
// each); beyond it the search tries at most two thresholds and says so.
inline constexpr double kExhaustiveMaxCandidates = 40e6;
// Worker threads that score the candidates.
inline constexpr int kExhaustiveWorkers = 2;

// One candidate: the sorted positions of its k inner ones, ascending (k = 0 to 3).
struct Candidate {
    int k = 0;
    std::array<int, kExhaustiveMaxThresholds> positions{};

    bool operator==(const Candidate&) const = default;
};

// Which candidates the search's feasibility test accepts (max_regimes, min_obs, delay and order
// conditions), with the per-regime counts of its prefix-count test: the same verdicts as
// check_chromosome without a pass over the genes.
class CandidateRules {
public:
    CandidateRules(std::span<const int> sort_order, int n, int max_regimes, int min_obs, int max_ar_order, int delay);
    bool feasible(const Candidate& c) const;
    // A regime over sorted positions start..end-1 holds at least min_obs counted observations.
    bool holds(int start, int end) const;
    // A first threshold: not closer than min_obs to either end, the lowest regime counted full.
    bool first_ok(int q1) const;
    // A threshold after q: at least the gap above it, inside the sample, the regime between full.
    bool next_ok(int q, int q_next) const;
    int n() const { return n_; }
    int gap() const { return gap_; }
    int k_max() const { return k_max_; }  // thresholds a candidate may have

private:
    FeasibilityTest test_;
    int n_, min_obs_, gap_, k_max_;
};

// Candidates in a fixed order, a row at a time, so that no list of them all is kept.
class CandidateStream {
public:
    virtual ~CandidateStream() = default;
    // Appends the next candidates to the empty `out`; false when there are none left.
    virtual bool next(std::vector<Candidate>& out) = 0;
    // Back to the first candidate.
    virtual void restart() = 0;
};

// The exhaustive search's candidates in the order above.
class ExhaustiveStream final : public CandidateStream {
public:
    explicit ExhaustiveStream(const CandidateRules& rules);
    bool next(std::vector<Candidate>& out) override;
    void restart() override;

private:
    const CandidateRules& rules_;
    int k_ = 0, q1_ = 1, q2_ = 0;
};

// The candidates of another stream that have exactly `k` thresholds, in its order.
class ThresholdCountStream final : public CandidateStream {
public:
    ThresholdCountStream(CandidateStream& from, int k) : from_(from), k_(k) {}
    bool next(std::vector<Candidate>& out) override;
    void restart() override { from_.restart(); }

private:
    CandidateStream& from_;
    int k_;
};

// A list of candidates, in its order.
class ListStream final : public CandidateStream {
public:
    explicit ListStream(std::span<const Candidate> list) : list_(list) {}
    bool next(std::vector<Candidate>& out) override;
    void restart() override { at_ = 0; }

private:
    std::span<const Candidate> list_;
    std::size_t at_ = 0;
};

// The candidates with exactly k thresholds (1..k_max) in the order above, a row at a time: `row`
// gets the leading positions (the first k - 1, the last left 0) and every last position that
// completes them.
void for_each_candidate_row(const CandidateRules& rules, int k,
                            const std::function<void(const Candidate& leading, std::span<const int> last)>& row);

// Every candidate with at most min(max_regimes - 1, 3) thresholds, in the fixed order above.
std::vector<Candidate> exhaustive_candidates(std::span<const int> sort_order, int n, int max_regimes, int min_obs,
                                             int max_ar_order, int delay);

// An upper bound on the three-threshold candidates of n sorted positions: triples with gaps of at
// least min_obs, min_obs from either end (exact when every position counts).
double three_threshold_bound(int n, int min_obs);

// The genes of a candidate (boundary genes and its inner ones set) in `genes` (n entries).
void candidate_genes(const Candidate& c, std::span<int> genes);

// What scoring a candidate reads; the spans must outlive the scoring.
struct ScoringInput {
    std::span<const double> series;  // the sample followed by the held-out values
    std::span<const double> threshold_source;  // z_t = threshold_source[t - d], as long as series
    std::span<const int> sort_order;           // of the threshold source
    int n = 0;
    FitInput fit;
    AssessInput assess;
    // Score with fit_threshold_model and assess_model, every fit from scratch: the reference that
    // the default fast fit (model/fast_fit.hpp) equals to the last bit.
    bool plain = false;
    // Bound the fitness from sufficient statistics first and fit only the candidates that can be
    // the best (fast path with fitness by AIC only; elsewhere every candidate is fitted).
    bool screen = false;
};


// Scores candidates one by one with a fit workspace of its own; one per worker thread. A fitted
// candidate whose fitness cannot be computed (the MSE of no held-out value) throws the RunError
// the search raises for it.
class CandidateScorer {
public:
    explicit CandidateScorer(const ScoringInput& in);
    CandidateScore score(const Candidate& c);
    // Whether screen() bounds the fitness here (screening asked for and possible).
    bool screening() const { return screen_.has_value(); }
    ScreenResult screen(const Candidate& c);

private:
    const ScoringInput& in_;
    std::vector<int> genes_;
    FitWorkspace workspace_;
    std::optional<FitnessScreen> screen_;
};

// What scoring a list of candidates gave.
struct ExhaustiveScores {
    // Per candidate: the fitness (0 when rejected or never scored); for a candidate the screening
    // ruled out (exact 0) an upper bound of it, below the best fitness.
    std::vector<double> fitness;
    std::vector<FitRejection> rejection;  // per candidate
    std::vector<char> scored;            // per candidate: 1 once scored
    // Per candidate: 1 when fitted, 2 when the screening found a regime too small (the fit's
    // rejection), 0 when ruled out by its bounds.
    std::vector<char> exact;
    std::size_t n_scored = 0;
    std::size_t n_fitted = 0;            // candidates fitted (exact 1)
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

// The best of a stream of candidates, found without keeping a score per candidate: each worker
// keeps only the screened candidates whose upper bound reaches the highest lower bound (or exact
// fitness) seen so far, and those are fitted at the end as score_candidates fits them. The result
// is the one of score_candidates on the stream's list: the highest fitness, the earliest
// candidate among equals. With `floor` above 0 nothing below it is fitted or reported (the best
// is then the best of the stream only when it reaches the floor).
struct StreamBest {
    bool found = false;     // some candidate fitted with a fitness above 0 (and at least the floor)
    Candidate best;
    std::size_t best_index = 0;
    double best_fitness = 0.0;
    std::size_t n_scored = 0;
    std::size_t n_fitted = 0;
    bool stopped = false;
    std::exception_ptr error;
    std::size_t error_candidate = 0;
    // Each rejection of a candidate by the fit, at its earliest candidate (before any error), by
    // candidate order.
    std::vector<std::pair<std::size_t, FitRejection>> first_rejections;
};
StreamBest best_of_stream(const ScoringInput& in, CandidateStream& stream, int workers, const ScoringPoll& poll = {},
                          double floor = 0.0);

struct ExhaustiveResult {
    std::vector<int> best_chromosome;  // n genes of the best candidate; empty when none scored above 0
    double best_fitness = 0.0;
    std::size_t n_scored = 0;
    std::size_t n_fitted = 0;  // candidates fitted exactly
};

// What the run's candidates are scored with: its sample, fit and assessment, the plain path when
// the run asks for it, else the fast path with screening.
ScoringInput scoring_input(const RunPlan& plan, const Sample& sample);

// The exhaustive road of the estimation run: the single-regime model through `first` (the run's
// scorer with its file checks), then every candidate on the workers, with progress, stop
// requests and plain messages through `observer`.
ExhaustiveResult exhaustive_search(const RunPlan& plan, const Sample& sample, Scorer& first, RunObserver& observer);

}  // namespace gorva
