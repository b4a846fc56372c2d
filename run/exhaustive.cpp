/*
 * Finds the threshold placement with the highest fitness by going through the placements that
 * CandidateRules admits. A candidate is a set of positions in the sorted sample; a stream produces
 * candidates row by row in a fixed order, and the place in that order is the candidate's index.
 * Workers take chunks in that order, bound the fitness by screening where they can, and leave
 * exact fits to the candidates whose upper bound can still reach the best. Ties and errors go to
 * the lowest index, so thread timing does not choose between them. score_candidates does this for
 * a list held in memory, best_of_stream for a stream, and exhaustive_search runs the latter for a
 * plan.
 */
#include "run/exhaustive.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>

#include "base/error.hpp"
#include "ga/packed_population.hpp"
#include "model/bounds.hpp"
#include "numeric/format.hpp"
#include "numeric/workers.hpp"

namespace gorva {

// The gap is at least 1, so two thresholds never share a position even when min_obs is 0. No
// threshold is allowed when n is below 2 * delay + 1: with delay 3, n = 6 gives k_max 0, while n =
// 7 leaves the limit to max_regimes - 1 and kExhaustiveMaxThresholds. The outer max covers
// max_regimes 0.
CandidateRules::CandidateRules(std::span<const int> sort_order, int n, int max_regimes, int min_obs,
                               int max_ar_order, int delay)
    : test_(Feasibility{sort_order, max_regimes, min_obs, max_ar_order, delay}, n), n_(n), min_obs_(min_obs),
      gap_(std::max(min_obs, 1)),
      k_max_(n - delay < delay + 1 ? 0 : std::max(0, std::min(max_regimes - 1, kExhaustiveMaxThresholds))) {}

// Whether the regime between two sorted positions has enough observations. The count comes from
// the feasibility test, which knows the order and the delay, and not from end - start.
bool CandidateRules::holds(int start, int end) const { return test_.observations(start, end) >= min_obs_; }

// Positions 0 and n - 1 carry the outer bounds, so a threshold lies in 1..n - 2. The plain
// comparisons come before the count: with n = 100 and min_obs = 10 only positions 10 to 90 reach
// it.
bool CandidateRules::first_ok(int q1) const {
    return q1 >= 1 && q1 <= n_ - 2 && q1 >= min_obs_ && n_ - q1 >= min_obs_ && holds(0, q1);
}

// Checks the regime between the two thresholds only. The regime after q_next is left to the
// caller, since another threshold may still follow.
bool CandidateRules::next_ok(int q, int q_next) const {
    return q_next >= q + gap_ && q_next <= n_ - 2 && holds(q, q_next);
}

// Goes through the regimes from left to right, each one once: first_ok covers the one before the
// first threshold, next_ok those in between, and the last line the one up to n. The single-regime
// candidate always passes.
bool CandidateRules::feasible(const Candidate& c) const {
    if (c.k == 0) return true;
    if (c.k > k_max_ || !first_ok(c.positions[0])) return false;
    for (int j = 1; j < c.k; ++j)
        if (!next_ok(c.positions[j - 1], c.positions[j])) return false;
    return holds(c.positions[c.k - 1], n_);
}

ExhaustiveStream::ExhaustiveStream(const CandidateRules& rules) : rules_(rules) {}

// A q2_ of 0 means that no second threshold has been tried for the current q1_; next() then moves
// it to the first position allowed.
void ExhaustiveStream::restart() {
    k_ = 0;
    q1_ = 1;
    q2_ = 0;
}

// Advances until one non-empty row has been produced, passing over leading thresholds that admit
// nothing. The caller must hand in an empty vector: with anything in it the loop does not run and
// the stream stays where it is. The order is the single regime, then one, two and three
// thresholds, and indices everywhere else rest on it.
bool ExhaustiveStream::next(std::vector<Candidate>& out) {
    const int n = rules_.n();
    const int gap = rules_.gap();
    while (out.empty()) {
        if (k_ == 0) {
            out.push_back(Candidate{});
            k_ = 1;
        } else if (k_ > rules_.k_max()) {
            return false;
        } else if (k_ == 1) {
            // All one-threshold candidates form a single row. If none is admissible, the outer
            // loop goes straight on to two thresholds.
            for (int q = 1; q <= n - 2; ++q)
                if (rules_.first_ok(q) && rules_.holds(q, n)) out.push_back({1, {q, 0, 0}});
            k_ = 2;
            q1_ = 1;
        } else if (q1_ > n - 2) {
            // The first threshold has run through its range, so the count goes up by one and the
            // positions start over; the k_max test above then decides whether that count is tried.
            ++k_;
            q1_ = 1;
            q2_ = 0;
        } else if (k_ == 2) {
            // A row: every second threshold of one first threshold.
            if (rules_.first_ok(q1_))
                for (int q2 = q1_ + gap; q2 <= n - 2; ++q2)
                    if (rules_.holds(q1_, q2) && rules_.holds(q2, n)) out.push_back({2, {q1_, q2, 0}});
            ++q1_;
        } else {
            // A row: every third threshold of one pair.
            if (!rules_.first_ok(q1_)) {
                ++q1_;
                continue;
            }
            // Covers both a fresh q1_, where q2_ is 0, and the lowest allowed distance: q1_ = 10
            // with gap 5 starts q2_ at 15.
            if (q2_ < q1_ + gap) q2_ = q1_ + gap;
            if (q2_ > n - 2) {
                ++q1_;
                q2_ = 0;
                continue;
            }
            // A pair whose middle regime is too small adds nothing, but q2_ must still advance
            // below or the loop would not end.
            if (rules_.holds(q1_, q2_))
                for (int q3 = q2_ + gap; q3 <= n - 2; ++q3)
                    if (rules_.holds(q2_, q3) && rules_.holds(q3, n)) out.push_back({3, {q1_, q2_, q3}});
            ++q2_;
        }
    }
    return true;
}

// Calls `row` once per choice of the leading k - 1 thresholds that has at least one last position,
// in the order of the stream for that k. In `leading`, k is the full count and the last position
// stays 0. Both arguments are buffers reused by the next call, so the callback must copy what it
// wants to keep. k = 0 yields nothing.
void for_each_candidate_row(const CandidateRules& rules, int k,
                            const std::function<void(const Candidate& leading, std::span<const int> last)>& row) {
    if (k < 1 || k > rules.k_max()) return;
    const int n = rules.n(), gap = rules.gap();
    std::vector<int> last;
    Candidate leading{k, {}};
    // The last positions after q (none before it: the first threshold).
    const auto sweep = [&](int q) {
        last.clear();
        if (k == 1) {
            for (int p = 1; p <= n - 2; ++p)
                if (rules.first_ok(p) && rules.holds(p, n)) last.push_back(p);
        } else {
            for (int p = q + gap; p <= n - 2; ++p)
                if (rules.holds(q, p) && rules.holds(p, n)) last.push_back(p);
        }
        if (!last.empty()) row(leading, last);
    };
    if (k == 1) {
        sweep(0);
        return;
    }
    for (int q1 = 1; q1 <= n - 2; ++q1) {
        if (!rules.first_ok(q1)) continue;
        leading.positions[0] = q1;
        if (k == 2) {
            sweep(q1);
            continue;
        }
        for (int q2 = q1 + gap; q2 <= n - 2; ++q2) {
            if (!rules.holds(q1, q2)) continue;
            leading.positions[1] = q2;
            sweep(q2);
        }
    }
}

std::vector<Candidate> exhaustive_candidates(std::span<const int> sort_order, int n, int max_regimes, int min_obs,
                                             int max_ar_order, int delay) {
    const CandidateRules rules(sort_order, n, max_regimes, min_obs, max_ar_order, delay);
    ExhaustiveStream stream(rules);
    std::vector<Candidate> out, row;
    while (stream.next(row)) {
        out.insert(out.end(), row.begin(), row.end());
        // The stream only advances on an empty vector, so without this the loop would append the
        // same row for ever.
        row.clear();
    }
    return out;
}

// Counts the placements by distance alone. With g = max(min_obs, 1) the four regimes use 4g
// positions, and the n - 4g left over are shared out among them in (L + 2)(L + 1)L / 6 ways. For n
// = 100 and min_obs = 10, L is 61 and the bound 39711. The observation counts can only lower the
// number; doubles keep the product from overflowing an int.
double three_threshold_bound(int n, int min_obs) {
    const double L = n - 4.0 * std::max(min_obs, 1) + 1.0;
    return L <= 0.0 ? 0.0 : (L + 2.0) * (L + 1.0) * L / 6.0;
}

// Sets the genes at both ends, which stand for the outer bounds, and one per threshold: position 2
// of n = 6 gives 1 0 1 0 0 1. The span must not be empty.
void candidate_genes(const Candidate& c, std::span<int> genes) {
    std::fill(genes.begin(), genes.end(), 0);
    genes.front() = 1;
    genes.back() = 1;
    for (int j = 0; j < c.k; ++j) genes[c.positions[j]] = 1;
}

// Holds the gene buffer and the workspace that score() overwrites, which is why each worker builds
// its own. The screen is created only when it was asked for, the plan is not plain and it applies
// to these settings; otherwise screen_ stays empty.
CandidateScorer::CandidateScorer(const ScoringInput& in)
    : in_(in), genes_(static_cast<std::size_t>(in.n)),
      workspace_(in.n, in.fit.p_max, kExhaustiveMaxThresholds + 1) {
    if (in.screen && !in.plain && FitnessScreen::applies(in.fit, in.assess))
        screen_.emplace(in.series, in.fit, in.assess, kExhaustiveMaxThresholds + 1, in.threshold_source);
}

// Needs screen_ to be present. For position 2 of n = 6 the bounds are the threshold-source values
// at sorted places 0, 2 and 5, which makes two regimes.
ScreenResult CandidateScorer::screen(const Candidate& c) {
    // The bounds bounds_from_chromosome gives the candidate's genes.
    RegimeBounds r{};
    const std::span<const double> z = in_.threshold_source;
    r[0] = z[in_.sort_order[0]];
    for (int j = 0; j < c.k; ++j) r[j + 1] = z[in_.sort_order[c.positions[j]]];
    r[c.k + 1] = z[in_.sort_order[in_.n - 1]];
    return screen_->screen(r, c.k + 1);
}

// The plain road fits and assesses with the general functions, the other one with the reused
// workspace. In both, a rejected fit scores 0 and carries its reason, so a caller can tell it from
// a fitted candidate.
CandidateScore CandidateScorer::score(const Candidate& c) {
    candidate_genes(c, genes_);
    const std::span<const double> z = in_.threshold_source;
    const ModelBounds bounds = bounds_from_chromosome(z, genes_, in_.sort_order, in_.n);
    std::optional<double> fitness;
    if (in_.plain) {
        const FitResult fit = fit_threshold_model(in_.series, bounds, in_.fit, z);
        if (!fit.fitted()) return {0.0, fit.rejection};
        fitness = assess_model(in_.series, in_.sort_order, bounds, fit, in_.assess, z).fitness;
    } else {
        const FitResult& fit = workspace_.fit(in_.series, bounds, in_.fit, z);
        if (!fit.fitted()) return {0.0, fit.rejection};
        fitness = workspace_.fitness(in_.series, bounds, in_.assess, z);
    }
    return {fitness_or_throw(fitness), FitRejection::None};
}

namespace {

// Candidates a worker takes at a time: small enough to keep both workers busy to the end.
constexpr std::size_t kChunk = 16;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Lowers `limit` to `value` unless it is already lower.
void lower_to(std::atomic<std::size_t>& limit, std::size_t value) {
    // A failed exchange loads the present value into `current`, so the loop ends as soon as
    // another thread has set something as low or lower.
    std::size_t current = limit.load();
    while (value < current && !limit.compare_exchange_weak(current, value)) {
    }
}

// Runs work(w) on up to `workers` threads while the calling thread asks `poll` about every tenth of
// a second (with `done`) whether to go on; false sets `stop`. Fewer threads when the system cannot
// create them (the work is taken from shared counters, so the results are the same); what a worker
// throws is rethrown here once every worker has ended.
void run_scoring_workers(int workers, const std::function<void(std::size_t)>& work, const ScoringPoll& poll,
                         const std::atomic<std::size_t>& done, std::atomic<bool>& stop) {
    // The poll may be empty, and it is not asked again once `stop` is set.
    const WorkerWait wait{[&] {
                              if (poll && !stop && !poll(done.load())) stop = true;
                          },
                          kPollInterval};
    run_workers(static_cast<std::size_t>(std::max(workers, 1)), work, wait, &stop);
}

// Fits the candidates at `indices` with `workers` threads; the first error by candidate order is
// kept in `out`.
void fit_exactly(const ScoringInput& in, std::span<const Candidate> candidates, std::span<const std::size_t> indices,
                 int workers, ExhaustiveScores& out) {
    // The counter gives each entry of `indices` to one worker only, so the writes to the slots of
    // `out` and `errors` need no lock.
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(indices.size());
    const auto work = [&](std::size_t) {
        CandidateScorer scorer(in);
        for (std::size_t j = next.fetch_add(1); j < indices.size(); j = next.fetch_add(1)) {
            const std::size_t i = indices[j];
            try {
                const CandidateScore s = scorer.score(candidates[i]);
                out.fitness[i] = s.fitness;
                out.rejection[i] = s.rejection;
                out.exact[i] = 1;
            } catch (...) {
                // An error does not end the worker: the remaining entries are still fitted, and
                // the loop after the workers picks the error of the earliest candidate.
                errors[j] = std::current_exception();
            }
        }
    };
    run_workers(static_cast<std::size_t>(std::max(workers, 1)), work);
    for (std::size_t j = 0; j < indices.size(); ++j)
        if (errors[j] && (!out.error || indices[j] < out.error_candidate)) {
            out.error = errors[j];
            out.error_candidate = indices[j];
        }
}

// Fits the screened candidates that can be the best: those whose upper bound reaches `level`
// (at first the highest lower bound), until the best exact fitness is at least the level. Then
// every candidate left has an upper bound below the best exact fitness.
void fit_screened(const ScoringInput& in, std::span<const Candidate> candidates, int workers, double level,
                  ExhaustiveScores& out) {
    const std::size_t total = candidates.size();
    const auto best_exact = [&] {
        double best = 0.0;
        for (std::size_t i = 0; i < total; ++i)
            if (out.scored[i] && out.exact[i]) best = std::max(best, out.fitness[i]);
        return best;
    };
    // Candidates that could not be bounded already have an exact fitness, which may lie above
    // every lower bound.
    level = std::max(level, best_exact());
    std::vector<std::size_t> indices;
    // Takes at most two rounds. With level 5.0 and a best exact fitness of 4.8, the second round
    // fits the upper bounds from 4.8 up to 5.0; the best cannot fall, so it then reaches the
    // level.
    for (;;) {
        indices.clear();
        for (std::size_t i = 0; i < total; ++i)
            if (out.scored[i] && out.exact[i] == 0 && out.fitness[i] >= level) indices.push_back(i);
        fit_exactly(in, candidates, indices, workers, out);
        if (out.error) return;
        const double best = best_exact();
        if (best >= level) return;
        level = best;
    }
}

}  // namespace

ExhaustiveScores score_candidates(const ScoringInput& in, std::span<const Candidate> candidates, int workers,
                                  const ScoringPoll& poll) {
    const std::size_t total = candidates.size();
    ExhaustiveScores out;
    out.fitness.assign(total, 0.0);
    out.rejection.assign(total, FitRejection::None);
    out.scored.assign(total, 0);
    // 0 means not fitted, 1 fitted exactly, 2 rejected by the screen without a fit. Only the ones
    // count towards n_fitted.
    out.exact.assign(total, 0);
    workers = std::max(workers, 1);
    // Per worker: the highest lower bound of a screened candidate's fitness.
    std::vector<double> lowest_best(static_cast<std::size_t>(workers), 0.0);

    // Chunks are handed out in ascending order, so once a candidate raises an error every
    // earlier one has been handed out and is finished before the workers end; later ones are
    // skipped.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> error_limit{std::numeric_limits<std::size_t>::max()};
    std::atomic<bool> stop{false};
    struct WorkerError {
        std::size_t candidate = std::numeric_limits<std::size_t>::max();
        std::exception_ptr error;
    };
    std::vector<WorkerError> errors(static_cast<std::size_t>(workers));

    const auto work = [&](std::size_t w) {
        CandidateScorer scorer(in);
        bool failed = false;
        while (!failed && !stop.load(std::memory_order_relaxed)) {
            // Chunks are [0, 16), [16, 32) and so on. The counter may run past the total, which
            // the next line catches.
            const std::size_t begin = next.fetch_add(kChunk);
            if (begin >= total || begin >= error_limit.load()) break;
            const std::size_t end = std::min(total, begin + kChunk);
            for (std::size_t i = begin; i < end && i < error_limit.load(); ++i) {
                if (stop.load(std::memory_order_relaxed)) break;
                try {
                    // Without a screen the default result is used, whose verdict has to be neither
                    // Bounded nor Rejected for the exact fit below to be reached.
                    const ScreenResult b =
                        scorer.screening() ? scorer.screen(candidates[i]) : ScreenResult{};
                    if (b.verdict == ScreenVerdict::Bounded) {
                        // While exact[i] is 0 this slot holds an upper bound and not a fitness.
                        // fit_screened replaces it if the candidate can still be the best, so
                        // readers must look at `exact` first.
                        out.fitness[i] = b.upper;
                        lowest_best[w] = std::max(lowest_best[w], b.lower);
                    } else if (b.verdict == ScreenVerdict::Rejected) {
                        // The fitness keeps its initial 0.
                        out.rejection[i] = FitRejection::RegimeTooSmall;
                        out.exact[i] = 2;
                    } else {
                        const CandidateScore s = scorer.score(candidates[i]);
                        out.fitness[i] = s.fitness;
                        out.rejection[i] = s.rejection;
                        out.exact[i] = 1;
                    }
                    // Set last, so a candidate that threw stays unscored and is left out of
                    // n_scored and of the later fits.
                    out.scored[i] = 1;
                } catch (...) {
                    errors[w] = {i, std::current_exception()};
                    lower_to(error_limit, i);
                    failed = true;
                    break;
                }
                done.fetch_add(1, std::memory_order_relaxed);
            }
        }
    };
    run_scoring_workers(workers, work, poll, done, stop);

    out.n_scored = static_cast<std::size_t>(std::count(out.scored.begin(), out.scored.end(), 1));
    // A stop request that arrives after the last candidate was scored does not count as a stop.
    out.stopped = stop && out.n_scored < total;
    for (const WorkerError& e : errors)
        if (e.error && (!out.error || e.candidate < out.error_candidate)) {
            out.error = e.error;
            out.error_candidate = e.candidate;
        }
    // Runs after a stop as well, over the candidates scored so far, so a stopped search still has
    // exact values for its best ones. An error skips it.
    if (!out.error) fit_screened(in, candidates, workers, *std::max_element(lowest_best.begin(), lowest_best.end()), out);
    out.n_fitted = static_cast<std::size_t>(std::count(out.exact.begin(), out.exact.end(), 1));
    return out;
}

// Passes on the candidates with k_ thresholds from the stream beneath. Rows left empty by the
// filter are skipped, because an empty row with a true result would look like progress to a caller
// that waits for candidates.
bool ThresholdCountStream::next(std::vector<Candidate>& out) {
    std::vector<Candidate> row;
    while (out.empty()) {
        row.clear();
        if (!from_.next(row)) return false;
        for (const Candidate& c : row)
            if (c.k == k_) out.push_back(c);
    }
    return true;
}

// Hands the list out in rows of up to 1024: 2500 candidates come as 1024, 1024 and 452. An empty
// list ends at once.
bool ListStream::next(std::vector<Candidate>& out) {
    constexpr std::size_t kRow = 1024;
    if (at_ >= list_.size()) return false;
    const std::size_t end = std::min(list_.size(), at_ + kRow);
    out.insert(out.end(), list_.begin() + static_cast<std::ptrdiff_t>(at_), list_.begin() + static_cast<std::ptrdiff_t>(end));
    at_ = end;
    return true;
}

namespace {

// Raises `level` to `value` unless it is already higher.
void raise_to(std::atomic<double>& level, double value) {
    // A NaN compares false and so never becomes the level.
    double current = level.load();
    while (value > current && !level.compare_exchange_weak(current, value)) {
    }
}

// A screened candidate whose upper bound may reach the level.
struct Survivor {
    // The place in the stream's order, which settles ties and names the earliest error.
    std::size_t index;
    Candidate candidate;
    double upper;
};

// What one worker of best_of_stream found.
struct StreamWorker {
    std::vector<Survivor> survivors;
    // The number of survivors beyond which the list is cleared of those the level has overtaken.
    std::size_t prune_at = 4096;
    double best_fitness = 0.0;
    std::size_t best_index = 0;
    Candidate best;
    bool found = false;
    std::size_t n_fitted = 0;
    // Candidate ranges [begin, end) scored.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::vector<std::pair<std::size_t, FitRejection>> rejections;  // earliest per kind
    std::size_t error_candidate = std::numeric_limits<std::size_t>::max();
    std::exception_ptr error;

    // Records one exact score. Only a fitness above 0 and not below the floor can become the best,
    // and equal values go to the lower index: if candidates 7 and 3 both score 1.5, 3 wins
    // whichever is finished first.
    void take(std::size_t i, const Candidate& c, const CandidateScore& s, double floor) {
        ++n_fitted;
        note_rejection(i, s.rejection);
        if (s.fitness > 0.0 && s.fitness >= floor &&
            (!found || s.fitness > best_fitness || (s.fitness == best_fitness && i < best_index))) {
            found = true;
            best_fitness = s.fitness;
            best_index = i;
            best = c;
        }
    }
    void note_rejection(std::size_t i, FitRejection r) {
        if (r == FitRejection::None) return;
        // Keeps one entry per kind with its lowest index, as a worker's retained candidates can be
        // fitted long after later ones.
        for (auto& [at, kind] : rejections)
            if (kind == r) {
                at = std::min(at, i);
                return;
            }
        rejections.emplace_back(i, r);
    }
};

}  // namespace

// Works in two stages. The workers first go through the stream, screening what they can and
// fitting the rest at once; then the candidates whose upper bound reaches the final level are
// fitted exactly. Only those that may still win are kept in memory, so the stream can be far
// longer than a list would allow.
StreamBest best_of_stream(const ScoringInput& in, CandidateStream& stream, int workers, const ScoringPoll& poll,
                          double floor) {
    workers = std::max(workers, 1);
    std::vector<StreamWorker> found(static_cast<std::size_t>(workers));
    // The highest lower bound or exact fitness seen: a candidate whose upper bound is below it is
    // never the best.
    std::atomic<double> level{floor};

    // The feed: rows from the stream, handed out in chunks in candidate order, so that once a
    // candidate raises an error every earlier one is handed out and finished.
    std::mutex feed;
    std::vector<Candidate> row;
    std::size_t row_at = 0, next_index = 0;
    bool ended = false;
    stream.restart();
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> error_limit{std::numeric_limits<std::size_t>::max()};
    std::atomic<bool> stop{false};

    const auto work = [&](std::size_t w) {
        StreamWorker& mine = found[w];
        CandidateScorer scorer(in);
        std::vector<Candidate> chunk;
        while (!stop.load(std::memory_order_relaxed)) {
            std::size_t begin = 0;
            {
                const std::lock_guard lock(feed);
                // The stream, the row and next_index are shared, so they are touched only under
                // the lock. Once the stream has ended it is not asked again.
                if (row_at >= row.size() && !ended) {
                    row.clear();
                    row_at = 0;
                    ended = !stream.next(row);
                }
                if (row_at >= row.size() || next_index >= error_limit.load()) break;
                // A chunk never spans two rows: a row of 20 is handed out as 16 and 4. It is
                // copied, because another worker may refill the row while this one is scoring.
                const std::size_t take = std::min(kChunk, row.size() - row_at);
                chunk.assign(row.begin() + static_cast<std::ptrdiff_t>(row_at),
                             row.begin() + static_cast<std::ptrdiff_t>(row_at + take));
                row_at += take;
                begin = next_index;
                next_index += take;
            }
            std::size_t i = begin;
            for (const Candidate& c : chunk) {
                if (stop.load(std::memory_order_relaxed) || i >= error_limit.load()) break;
                try {
                    const ScreenResult b = scorer.screening() ? scorer.screen(c) : ScreenResult{};
                    if (b.verdict == ScreenVerdict::Bounded) {
                        // The level only rises, so a stale read below keeps a candidate too many
                        // at worst and never drops a possible winner. An upper bound equal to the
                        // level is kept, since it may tie.
                        raise_to(level, b.lower);
                        if (b.upper >= level.load(std::memory_order_relaxed)) mine.survivors.push_back({i, c, b.upper});
                    } else if (b.verdict == ScreenVerdict::Rejected) {
                        mine.note_rejection(i, FitRejection::RegimeTooSmall);
                    } else {
                        const CandidateScore s = scorer.score(c);
                        mine.take(i, c, s, floor);
                        if (s.fitness > 0.0) raise_to(level, s.fitness);
                    }
                } catch (...) {
                    mine.error = std::current_exception();
                    mine.error_candidate = i;
                    lower_to(error_limit, i);
                    break;
                }
                ++i;
                done.fetch_add(1, std::memory_order_relaxed);
            }
            // Here i is one past the last finished candidate, so an error at 37 in a chunk that
            // began at 32 records [32, 37). The second pass below relies on these ranges to leave
            // out what was not scored.
            if (i > begin) mine.ranges.emplace_back(begin, i);
            if (mine.error) break;
            // Keeps the memory in bounds while the level climbs. The limit then moves to twice
            // what is left, so the list is not swept for each new entry: 3000 survivors give 6000,
            // and 1000 give 4096.
            if (mine.survivors.size() > mine.prune_at) {
                const double now = level.load();
                std::erase_if(mine.survivors, [&](const Survivor& v) { return v.upper < now; });
                mine.prune_at = std::max<std::size_t>(4096, 2 * mine.survivors.size());
            }
        }
    };
    run_scoring_workers(workers, work, poll, done, stop);

    StreamBest out;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (StreamWorker& f : found) {
        for (const auto& r : f.ranges) out.n_scored += r.second - r.first;
        ranges.insert(ranges.end(), f.ranges.begin(), f.ranges.end());
        if (f.error && (!out.error || f.error_candidate < out.error_candidate)) {
            out.error = f.error;
            out.error_candidate = f.error_candidate;
        }
    }
    // A stop request counts only if the stream was not seen to end, part of the row was not handed
    // out, or a chunk that was handed out was left unfinished.
    out.stopped = stop.load() && (!ended || row_at < row.size() || out.n_scored < next_index);
    StreamWorker all;
    const auto merge = [&](StreamWorker& f) {
        all.n_fitted += f.n_fitted;
        for (const auto& [at, kind] : f.rejections) all.note_rejection(at, kind);
        // The same tie rule as in take(), so the order in which the workers are merged does not
        // matter.
        if (f.found && (!all.found || f.best_fitness > all.best_fitness ||
                        (f.best_fitness == all.best_fitness && f.best_index < all.best_index))) {
            all.found = true;
            all.best_fitness = f.best_fitness;
            all.best_index = f.best_index;
            all.best = f.best;
        }
    };
    for (StreamWorker& f : found) merge(f);

    if (!out.error) {
        // The screened candidates that can be the best: those whose upper bound reaches the level,
        // fitted until the best exact fitness is at least the level (as fit_screened does).
        double at = std::max(level.load(), floor);
        std::vector<Survivor> pending;
        for (StreamWorker& f : found)
            for (const Survivor& v : f.survivors)
                if (v.upper >= at) pending.push_back(v);
        for (;;) {
            // The survivors arrive grouped by worker. In candidate order, the first error met
            // below is that of the earliest candidate.
            std::sort(pending.begin(), pending.end(), [](const Survivor& a, const Survivor& b) { return a.index < b.index; });
            std::vector<CandidateScore> scores(pending.size());
            std::vector<std::exception_ptr> errors(pending.size());
            std::atomic<std::size_t> next{0};
            const auto fit = [&](std::size_t) {
                CandidateScorer scorer(in);
                for (std::size_t j = next.fetch_add(1); j < pending.size(); j = next.fetch_add(1)) {
                    try {
                        scores[j] = scorer.score(pending[j].candidate);
                    } catch (...) {
                        errors[j] = std::current_exception();
                    }
                }
            };
            run_workers(static_cast<std::size_t>(workers), fit);
            for (std::size_t j = 0; j < pending.size(); ++j) {
                if (errors[j]) {
                    out.error = errors[j];
                    out.error_candidate = pending[j].index;
                    break;
                }
                all.take(pending[j].index, pending[j].candidate, scores[j], floor);
            }
            if (out.error) break;
            const double best = all.found ? all.best_fitness : 0.0;
            // With the best at or above the level, no candidate below the level can win. At the
            // floor there is nothing further to look for, as lower values are not accepted.
            if (best >= at || at <= floor) break;
            // A bound did not hold: the candidates scored whose upper bound reaches the best exact
            // fitness (and not the old level, all fitted already) are found again and fitted.
            const double old = at;
            at = std::max(best, floor);
            pending.clear();
            // The ranges come from different workers; sorted, they can be walked side by side with
            // the stream in one pass.
            std::sort(ranges.begin(), ranges.end());
            CandidateScorer scorer(in);
            std::vector<Candidate> again;
            std::size_t index = 0, r = 0;
            // The index starts again from 0, so the stream must give the same candidates in the
            // same order as the first time.
            stream.restart();
            while (r < ranges.size()) {
                again.clear();
                if (!stream.next(again)) break;
                for (const Candidate& c : again) {
                    while (r < ranges.size() && index >= ranges[r].second) ++r;
                    if (r < ranges.size() && index >= ranges[r].first) {
                        // Reached only when a lower bound raised the level above the best exact
                        // fitness, which takes a screen; without one the loop has already ended.
                        const ScreenResult b = scorer.screen(c);
                        // If the level falls from 2.0 to 1.9, only upper bounds from 1.9 up to but
                        // not including 2.0 are taken; the higher ones were fitted in the round
                        // before.
                        if (b.verdict == ScreenVerdict::Bounded && b.upper >= at && b.upper < old)
                            pending.push_back({index, c, b.upper});
                    }
                    ++index;
                }
            }
        }
    }
    out.n_fitted = all.n_fitted;
    out.found = all.found;
    out.best = all.best;
    out.best_index = all.best_index;
    out.best_fitness = all.best_fitness;
    // Rejections after the failing candidate are dropped, as scoring one by one would have ended
    // before reaching them.
    for (const auto& r : all.rejections)
        if (!out.error || r.first < out.error_candidate) out.first_rejections.push_back(r);
    std::sort(out.first_rejections.begin(), out.first_rejections.end());
    return out;
}

// The values are positional and must follow the fields of ScoringInput. The last one asks for
// screening, which a plain plan does without.
ScoringInput scoring_input(const RunPlan& plan, const Sample& sample) {
    return {sample.series, sample.z(), sample.order(), plan.n, plan.fit, plan.assess, plan.plain, !plan.plain};
}

// Counts the candidates, scores the single regime through the run's scorer, then lets
// best_of_stream look for the best. The messages are all shown on this side, after the workers
// have ended, in candidate order.
ExhaustiveResult exhaustive_search(const RunPlan& plan, const Sample& sample, Scorer& first, RunObserver& observer) {
    const ModelParameters& mp = plan.model();
    const int N = plan.n;

    int max_regimes = mp.max_regimes;
    // Four regimes mean three thresholds. The bound is tested in place of the true count, which
    // would need the whole enumeration, so the limit can apply although fewer candidates are
    // admissible.
    if (max_regimes >= 4 && three_threshold_bound(N, mp.min_obs) > kExhaustiveMaxCandidates) {
        max_regimes = 3;
        observer.message(format("The exhaustive search tries at most two thresholds here: three would give about %d "
                           "million candidates, more than it can hold.",
                           static_cast<int>(three_threshold_bound(N, mp.min_obs) / 1e6)));
    }
    const CandidateRules rules(sample.order(), N, max_regimes, mp.min_obs, mp.max_ar_order, mp.delay);
    ExhaustiveStream all(rules);
    ThresholdCountStream exact(all, plan.exact_thresholds);
    const Candidate single_regime[] = {Candidate{}};
    ListStream single_only(single_regime);
    // A negative exact_thresholds asks for no particular count and takes the whole stream.
    CandidateStream* stream = plan.exact_thresholds >= 0 ? static_cast<CandidateStream*>(&exact) : &all;
    // The candidates are counted first, for the progress; none is kept. A long count looks at
    // the Stop request now and then: stopped, the scoring stops at its first look too.
    std::size_t total = 0;
    {
        std::vector<Candidate> row;
        // Counting from 1 puts the first look at the stop request after 4096 rows. After such a
        // stop the total covers only the rows seen so far.
        for (std::size_t rows = 1; stream->next(row); ++rows) {
            total += row.size();
            row.clear();
            if (rows % 4096 == 0 && observer.stop_requested()) break;
        }
    }
    if (total == 0) {  // nothing of the count asked: the single regime
        stream = &single_only;
        total = 1;
    }
    // A total of 1 is the single regime alone. The message is left out when max_regimes asked for
    // no threshold and when a fixed count was asked for.
    if (total == 1 && mp.max_regimes >= 2 && plan.exact_thresholds < 0)
        observer.message("No threshold model fits these settings: only the single-regime model is scored.");
    // Progress counts in int: beyond it, the count stops at its largest value.
    const auto as_int = [](std::size_t v) { return static_cast<int>(std::min<std::size_t>(v, std::numeric_limits<int>::max())); };
    const auto progress = [&](std::size_t done) { observer.progress(as_int(done), as_int(total)); };
    progress(0);

    // The single-regime model through the run's scorer: files, messages and errors as in the
    // search's first evaluation.
    std::vector<int> genes(static_cast<std::size_t>(N));
    candidate_genes(Candidate{}, genes);
    // Only the rejection is used from this score. The fitness that competes for the best comes
    // from the stream, which contains the single regime unless a fixed count above 0 has
    // candidates.
    const CandidateScore single = first.score(genes);
    if (const char* text = rejection_message(single.rejection)) observer.message(text);

    const ScoringInput in = scoring_input(plan, sample);
    // The count has used the stream up; best_of_stream restarts it, so indices begin at 0. A false
    // result from the callback is what stops the workers.
    const StreamBest scores = best_of_stream(in, *stream, kExhaustiveWorkers, [&](std::size_t done) {
        progress(done);
        return !observer.stop_requested();
    });
    progress(scores.n_scored);

    // The plain messages of rejected fits, each text once, in candidate order; the single-regime
    // model has shown its own already. Then the error of the earliest candidate that raised one.
    std::vector<const char*> shown{rejection_message(single.rejection)};
    for (const auto& [at, kind] : scores.first_rejections) {
        const char* text = rejection_message(kind);
        if (!text || std::find(shown.begin(), shown.end(), text) != shown.end()) continue;
        shown.push_back(text);
        observer.message(text);
    }
    if (scores.error) std::rethrow_exception(scores.error);

    ExhaustiveResult result;
    result.n_scored = scores.n_scored;
    result.n_fitted = scores.n_fitted;
    if (scores.stopped)
        observer.message(format("The exhaustive search was stopped after %d of %d candidates: the best of them is reported.",
                                as_int(scores.n_scored), as_int(total)));
    // When no candidate qualified, the best fitness and the chromosome keep their defaults.
    // Otherwise the winning positions are turned back into genes, the form the report-mode
    // evaluation takes.
    if (scores.found) {
        result.best_fitness = scores.best_fitness;
        candidate_genes(scores.best, genes);
        result.best_chromosome = genes;
    }
    return result;
}

}  // namespace gorva
