/*
 * Climbs from a given threshold set to a fitter one by listing the sets one or two changes away
 * and moving to the best of them. candidate_of_genes and candidate_of_values make a starting set
 * from a chromosome or from typed values. refine_result takes the rules and the stop test from the
 * run, and refine_candidate alternates refine_neighbours with best_of_stream until neither kind of
 * change helps.
 */
#include "run/refine.hpp"

#include <algorithm>

namespace gorva {

namespace {

// The exhaustive search's order: fewer thresholds first, then lower positions.
bool exhaustive_before(const Candidate& a, const Candidate& b) {
    if (a.k != b.k) return a.k < b.k;
    return a.positions < b.positions;
}

// The set (c without `removed`) with `added`, as a candidate; none when it would hold more than
// three thresholds.
bool changed(const Candidate& c, std::span<const int> removed, std::span<const int> added, Candidate& out) {
    out = Candidate{};
    for (int j = 0; j < c.k; ++j) {
        // `removed` holds indexes into c's thresholds, while `added` holds positions in the sorted
        // variable. With c = {10, 20, 30}, removed {1} and added {15}, the result is {10, 15, 30}.
        if (std::find(removed.begin(), removed.end(), j) != removed.end()) continue;
        out.positions[static_cast<std::size_t>(out.k++)] = c.positions[static_cast<std::size_t>(j)];
    }
    for (const int q : added) {
        // `out` is left partly filled on this return, so callers must not use it after false.
        if (out.k >= kExhaustiveMaxThresholds) return false;
        out.positions[static_cast<std::size_t>(out.k++)] = q;
    }
    // Only the first out.k slots are sorted; the unused ones must stay behind them.
    std::sort(out.positions.begin(), out.positions.begin() + out.k);
    return true;
}

}  // namespace

std::vector<Candidate> refine_neighbours(const Candidate& c, const CandidateRules& rules, int changes) {
    // A set reached by a number of changes is c less the thresholds S, plus new positions A not in
    // c; a move counts as one change (|S| = |A| = 1), an addition or a drop as one. Each set has
    // one (S, A), so no set comes twice.
    const int n = rules.n();
    std::vector<int> free;
    // Positions 0 and n - 1 are left out because they hold the outer bounds of the regimes, not
    // thresholds.
    for (int q = 1; q <= n - 2; ++q)
        if (std::find(c.positions.begin(), c.positions.begin() + c.k, q) == c.positions.begin() + c.k)
            free.push_back(q);
    // Subsets of three are not needed, since two changes remove at most two thresholds. With c.k =
    // 3 this gives 1 + 3 + 3 = 7 subsets.
    std::vector<std::vector<int>> subsets{{}};
    for (int j = 0; j < c.k; ++j) subsets.push_back({j});
    for (int j = 0; j < c.k; ++j)
        for (int l = j + 1; l < c.k; ++l) subsets.push_back({j, l});

    std::vector<Candidate> out;
    Candidate next;
    const auto add = [&](const std::vector<int>& removed, std::span<const int> added) {
        if (changed(c, removed, added, next) && next.k <= rules.k_max() && rules.feasible(next)) out.push_back(next);
    };
    // (thresholds removed, positions added) of one change and of two.
    static constexpr int kOne[][2] = {{1, 1}, {1, 0}, {0, 1}};
    // The number of changes is the larger of the two counts: {1, 2} is one move and one addition,
    // {2, 1} one move and one drop.
    static constexpr int kTwo[][2] = {{2, 2}, {1, 2}, {2, 1}, {0, 2}, {2, 0}};
    const std::span<const int[2]> kinds = changes == 1 ? std::span<const int[2]>(kOne) : std::span<const int[2]>(kTwo);
    for (const auto& removed : subsets) {
        const int s = static_cast<int>(removed.size());
        for (const auto& kind : kinds) {
            if (kind[0] != s) continue;
            if (kind[1] == 0) {
                add(removed, {});
            } else if (kind[1] == 1) {
                for (const int q : free) add(removed, std::span<const int>(&q, 1));
            } else {
                // Starting j after i takes each pair once. The work grows with the square of the
                // free positions: 100 of them give 4950 pairs for each subset of a matching size.
                for (std::size_t i = 0; i < free.size(); ++i)
                    for (std::size_t j = i + 1; j < free.size(); ++j) {
                        const int pair[2] = {free[i], free[j]};
                        add(removed, pair);
                    }
            }
        }
    }
    // The loops group sets by what was removed, so the sort is what restores the order that
    // settles ties.
    std::sort(out.begin(), out.end(), exhaustive_before);
    return out;
}

Refinement refine_candidate(const ScoringInput& in, const CandidateRules& rules, const Candidate& start,
                            double start_fitness, int workers, const ScoringPoll& poll) {
    Refinement r;
    r.best = start;
    r.from_fitness = start_fitness;
    r.fitness = start_fitness;
    // An improvement returns to single changes, and only a failed round moves on. The loop ends
    // because each return needs a strictly higher fitness and the number of sets is finite.
    for (int changes = 1; changes <= 2;) {
        const std::vector<Candidate> list = refine_neighbours(r.best, rules, changes);
        ListStream stream(list);
        const StreamBest b = best_of_stream(in, stream, workers, poll, r.fitness);
        r.candidates += b.n_scored;
        if (b.error) std::rethrow_exception(b.error);
        // With >= instead, two sets of equal fitness could replace each other for ever.
        if (b.found && b.best_fitness > r.fitness) {
            r.best = b.best;
            r.fitness = b.best_fitness;
            changes = 1;
        } else {
            ++changes;
        }
        // The stop is looked at after the improvement is taken, so the best set found before the
        // interruption is kept.
        if (b.stopped) {
            r.stopped = true;
            break;
        }
    }
    return r;
}

Refinement refine_result(const RunPlan& plan, const Sample& sample, const Candidate& start, double start_fitness,
                         RunObserver& observer) {
    const ModelParameters& mp = plan.model();
    const CandidateRules rules(sample.order(), plan.n, mp.max_regimes, mp.min_obs, mp.max_ar_order, mp.delay);
    // The poll answers whether to go on, hence the negation; the count it is given is not used.
    return refine_candidate(scoring_input(plan, sample), rules, start, start_fitness, kExhaustiveWorkers,
                            [&](std::size_t) { return !observer.stop_requested(); });
}

Candidate candidate_of_genes(std::span<const int> genes) {
    Candidate c;
    const int n = static_cast<int>(genes.size());
    // The first and last genes are skipped, so {1, 0, 1, 0, 1, 1} gives positions 2 and 4. When
    // more than three inner genes are set, the lowest three positions are taken.
    for (int q = 1; q + 1 < n && c.k < kExhaustiveMaxThresholds; ++q)
        if (genes[static_cast<std::size_t>(q)]) c.positions[static_cast<std::size_t>(c.k++)] = q;
    return c;
}

Candidate candidate_of_values(std::span<const double> sorted_values, std::span<const double> thresholds) {
    std::vector<int> positions;
    for (const double v : thresholds) {
        const auto at = std::lower_bound(sorted_values.begin(), sorted_values.end(), v);
        // Only an exact match counts, and other values are dropped silently. In {1.0, 2.0, 2.0,
        // 3.5, 4.0}, typed 3.5, 2.0, 2.0 and 2.7 give 3, 1, 1 and nothing, which end as {1, 3}.
        if (at != sorted_values.end() && *at == v) positions.push_back(static_cast<int>(at - sorted_values.begin()));
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    Candidate c;
    // The limit is applied after repeats are gone, so a value typed twice does not use up two
    // places.
    for (const int q : positions)
        if (c.k < kExhaustiveMaxThresholds) c.positions[static_cast<std::size_t>(c.k++)] = q;
    return c;
}

}  // namespace gorva
