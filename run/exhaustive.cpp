#include "run/exhaustive.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "base/error.hpp"
#include "ga/packed_population.hpp"
#include "model/bounds.hpp"
#include "numeric/format.hpp"

namespace gorva {

std::vector<Candidate> exhaustive_candidates(std::span<const int> sort_order, int n, int max_regimes, int min_obs,
                                             int max_ar_order, int delay) {
    std::vector<Candidate> out{Candidate{}};
    const int k_max = std::min(max_regimes - 1, kExhaustiveMaxThresholds);
    // The feasibility rules of the search, with the per-regime counts of its prefix-count test:
    // the same verdicts as check_chromosome, without a pass over the genes per candidate.
    const int d = delay, m = min_obs;
    if (k_max < 1 || n - d < d + 1) return out;
    const FeasibilityTest test(Feasibility{sort_order, max_regimes, min_obs, max_ar_order, delay}, n);
    const auto holds = [&](int start, int end) { return test.observations(start, end) >= m; };
    // First thresholds: not closer than min_obs to either end, and the lowest regime counted full.
    const auto first_ok = [&](int q1) { return q1 >= m && n - q1 >= m && holds(0, q1); };

    for (int q = 1; q <= n - 2; ++q)
        if (first_ok(q) && holds(q, n)) out.push_back({1, {q, 0, 0}});
    if (k_max < 2) return out;
    const int gap = std::max(m, 1);
    for (int q1 = 1; q1 <= n - 2; ++q1) {
        if (!first_ok(q1)) continue;
        for (int q2 = q1 + gap; q2 <= n - 2; ++q2)
            if (holds(q1, q2) && holds(q2, n)) out.push_back({2, {q1, q2, 0}});
    }
    if (k_max < 3) return out;
    for (int q1 = 1; q1 <= n - 2; ++q1) {
        if (!first_ok(q1)) continue;
        for (int q2 = q1 + gap; q2 <= n - 2; ++q2) {
            if (!holds(q1, q2)) continue;
            for (int q3 = q2 + gap; q3 <= n - 2; ++q3)
                if (holds(q2, q3) && holds(q3, n)) out.push_back({3, {q1, q2, q3}});
        }
    }
    return out;
}

double three_threshold_bound(int n, int min_obs) {
    const double L = n - 4.0 * std::max(min_obs, 1) + 1.0;
    return L <= 0.0 ? 0.0 : (L + 2.0) * (L + 1.0) * L / 6.0;
}

void candidate_genes(const Candidate& c, std::span<int> genes) {
    std::fill(genes.begin(), genes.end(), 0);
    genes.front() = 1;
    genes.back() = 1;
    for (int j = 0; j < c.k; ++j) genes[c.positions[j]] = 1;
}

CandidateScorer::CandidateScorer(const ScoringInput& in)
    : in_(in), genes_(static_cast<std::size_t>(in.n)),
      workspace_(in.n, in.fit.p_max, kExhaustiveMaxThresholds + 1) {
    if (in.screen && !in.plain && FitnessScreen::applies(in.fit, in.assess))
        screen_.emplace(in.series, in.fit, in.assess, kExhaustiveMaxThresholds + 1, in.threshold_source);
}

ScreenResult CandidateScorer::screen(const Candidate& c) {
    // The bounds bounds_from_chromosome gives the candidate's genes.
    RegimeBounds r{};
    const std::span<const double> z = in_.threshold_source;
    r[0] = z[in_.sort_order[0]];
    for (int j = 0; j < c.k; ++j) r[j + 1] = z[in_.sort_order[c.positions[j]]];
    r[c.k + 1] = z[in_.sort_order[in_.n - 1]];
    return screen_->screen(r, c.k + 1);
}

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
    std::size_t current = limit.load();
    while (value < current && !limit.compare_exchange_weak(current, value)) {
    }
}

// Fits the candidates at `indices` with `workers` threads; the first error by candidate order is
// kept in `out`.
void fit_exactly(const ScoringInput& in, std::span<const Candidate> candidates, std::span<const std::size_t> indices,
                 int workers, ExhaustiveScores& out) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(indices.size());
    const auto work = [&] {
        CandidateScorer scorer(in);
        for (std::size_t j = next.fetch_add(1); j < indices.size(); j = next.fetch_add(1)) {
            const std::size_t i = indices[j];
            try {
                const CandidateScore s = scorer.score(candidates[i]);
                out.fitness[i] = s.fitness;
                out.rejection[i] = s.rejection;
                out.exact[i] = 1;
            } catch (...) {
                errors[j] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> threads;
        for (int w = 1; w < workers; ++w) threads.emplace_back(work);
        work();
    }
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
    level = std::max(level, best_exact());
    std::vector<std::size_t> indices;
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
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;

    const auto work = [&](std::size_t w) {
        CandidateScorer scorer(in);
        bool failed = false;
        while (!failed && !stop.load(std::memory_order_relaxed)) {
            const std::size_t begin = next.fetch_add(kChunk);
            if (begin >= total || begin >= error_limit.load()) break;
            const std::size_t end = std::min(total, begin + kChunk);
            for (std::size_t i = begin; i < end && i < error_limit.load(); ++i) {
                if (stop.load(std::memory_order_relaxed)) break;
                try {
                    const ScreenResult b =
                        scorer.screening() ? scorer.screen(candidates[i]) : ScreenResult{};
                    if (b.verdict == ScreenVerdict::Bounded) {
                        out.fitness[i] = b.upper;
                        lowest_best[w] = std::max(lowest_best[w], b.lower);
                    } else if (b.verdict == ScreenVerdict::Rejected) {
                        out.rejection[i] = FitRejection::RegimeTooSmall;
                        out.exact[i] = 2;
                    } else {
                        const CandidateScore s = scorer.score(candidates[i]);
                        out.fitness[i] = s.fitness;
                        out.rejection[i] = s.rejection;
                        out.exact[i] = 1;
                    }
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
        {
            const std::lock_guard lock(mutex);
            --running;
        }
        finished.notify_one();
    };

    std::vector<std::thread> threads;
    // Whatever leaves this function early, no worker outlives it.
    struct JoinAll {
        std::vector<std::thread>& threads;
        std::atomic<bool>& stop;
        ~JoinAll() {
            for (auto& t : threads)
                if (t.joinable()) {
                    stop = true;
                    t.join();
                }
        }
    } join_all{threads, stop};
    for (int w = 0; w < workers; ++w) {
        {
            const std::lock_guard lock(mutex);
            ++running;
        }
        threads.emplace_back(work, static_cast<std::size_t>(w));
    }

    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, kPollInterval, [&] { return running == 0; })) {
            lock.unlock();
            if (poll && !stop && !poll(done.load())) stop = true;
            lock.lock();
        }
    }
    for (auto& t : threads) t.join();

    out.n_scored = static_cast<std::size_t>(std::count(out.scored.begin(), out.scored.end(), 1));
    out.stopped = stop && out.n_scored < total;
    for (const WorkerError& e : errors)
        if (e.error && (!out.error || e.candidate < out.error_candidate)) {
            out.error = e.error;
            out.error_candidate = e.candidate;
        }
    if (!out.error) fit_screened(in, candidates, workers, *std::max_element(lowest_best.begin(), lowest_best.end()), out);
    out.n_fitted = static_cast<std::size_t>(std::count(out.exact.begin(), out.exact.end(), 1));
    return out;
}

ExhaustiveResult exhaustive_search(const RunPlan& plan, const Sample& sample, Scorer& first, RunObserver& observer) {
    const ModelParameters& mp = plan.model();
    const int N = plan.n;

    int max_regimes = mp.max_regimes;
    if (max_regimes >= 4 && three_threshold_bound(N, mp.min_obs) > kExhaustiveMaxCandidates) {
        max_regimes = 3;
        observer.message(format("The exhaustive search tries at most two thresholds here: three would give about %d "
                           "million candidates, more than it can hold.",
                           static_cast<int>(three_threshold_bound(N, mp.min_obs) / 1e6)));
    }
    std::vector<Candidate> candidates =
        exhaustive_candidates(sample.order(), N, max_regimes, mp.min_obs, mp.max_ar_order, mp.delay);
    if (plan.exact_thresholds >= 0)
        std::erase_if(candidates, [&](const Candidate& c) { return c.k != plan.exact_thresholds; });
    if (candidates.empty()) candidates.push_back(Candidate{});  // nothing of that count: the single regime
    if (candidates.size() == 1 && mp.max_regimes >= 2 && plan.exact_thresholds < 0)
        observer.message("No threshold model fits these settings: only the single-regime model is scored.");
    const std::size_t total = candidates.size();
    const auto progress = [&](std::size_t done) { observer.progress(static_cast<int>(done), static_cast<int>(total)); };
    progress(0);

    // The single-regime model through the run's scorer: files, messages and errors as in the
    // search's first evaluation.
    std::vector<int> genes(static_cast<std::size_t>(N));
    candidate_genes(candidates.front(), genes);
    const CandidateScore single = first.score(genes);
    if (const char* text = rejection_message(single.rejection)) observer.message(text);

    const ScoringInput in{sample.series, sample.z(), sample.order(), N, plan.fit, plan.assess, plan.plain,
                          !plan.plain};
    const ExhaustiveScores scores = score_candidates(in, candidates, kExhaustiveWorkers, [&](std::size_t done) {
        progress(done);
        return !observer.stop_requested();
    });
    progress(scores.n_scored);

    // The plain messages of rejected fits, each text once, in candidate order; the single-regime
    // model has shown its own already. Then the error of the earliest candidate that raised one.
    std::vector<const char*> shown{rejection_message(scores.rejection.front())};
    const std::size_t message_end = scores.error ? scores.error_candidate : total;
    for (std::size_t i = 0; i < message_end; ++i) {
        const char* text = rejection_message(scores.rejection[i]);
        if (!text || std::find(shown.begin(), shown.end(), text) != shown.end()) continue;
        shown.push_back(text);
        observer.message(text);
    }
    if (scores.error) std::rethrow_exception(scores.error);

    ExhaustiveResult result;
    result.n_scored = scores.n_scored;
    std::size_t best = total;
    for (std::size_t i = 0; i < total; ++i)
        if (scores.scored[i] && scores.fitness[i] > result.best_fitness) {
            best = i;
            result.best_fitness = scores.fitness[i];
        }
    if (scores.stopped)
        observer.message(format("The exhaustive search was stopped after %d of %d candidates: the best of them is reported.",
                                static_cast<int>(scores.n_scored), static_cast<int>(total)));
    if (best < total) {
        candidate_genes(candidates[best], genes);
        result.best_chromosome = genes;
    }
    return result;
}

}  // namespace gorva
