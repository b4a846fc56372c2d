#include "run/exhaustive.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "base/error.hpp"
#include "ga/chromosome.hpp"
#include "model/bounds.hpp"
#include "numeric/format.hpp"

namespace gorva {

std::vector<Candidate> exhaustive_candidates(std::span<const int> sort_order, int n, int max_regimes, int min_obs,
                                             int max_ar_order, int delay) {
    std::vector<Candidate> out{Candidate{}};
    const int k_max = std::min(max_regimes - 1, kExhaustiveMaxThresholds);
    std::vector<int> genes(static_cast<std::size_t>(n), 0);
    const auto feasible = [&] {
        return check_chromosome(genes, sort_order, n, max_regimes, min_obs, max_ar_order, delay) ==
               ChromosomeCheck::Feasible;
    };
    if (k_max >= 1) {
        for (int q = 1; q <= n - 2; ++q) {
            genes[q] = 1;
            if (feasible()) out.push_back({1, {q, 0}});
            genes[q] = 0;
        }
    }
    if (k_max >= 2) {
        // Pairs that fail the feasibility test's span rule (a first threshold closer than min_obs
        // to either end, or a second one closer than min_obs to the first) are not even tried.
        const int gap = std::max(min_obs, 1);
        for (int q1 = 1; q1 <= n - 2; ++q1) {
            if (q1 < min_obs || n - q1 < min_obs) continue;
            genes[q1] = 1;
            for (int q2 = q1 + gap; q2 <= n - 2; ++q2) {
                genes[q2] = 1;
                if (feasible()) out.push_back({2, {q1, q2}});
                genes[q2] = 0;
            }
            genes[q1] = 0;
        }
    }
    return out;
}

void candidate_genes(const Candidate& c, std::span<int> genes) {
    std::fill(genes.begin(), genes.end(), 0);
    genes.front() = 1;
    genes.back() = 1;
    for (int j = 0; j < c.k; ++j) genes[c.positions[j]] = 1;
}

CandidateScorer::CandidateScorer(const ScoringInput& in)
    : in_(in), genes_(static_cast<std::size_t>(in.n)),
      workspace_(in.n, in.fit.p_max, kExhaustiveMaxThresholds + 1) {}

CandidateScore CandidateScorer::score(const Candidate& c) {
    candidate_genes(c, genes_);
    const ModelBounds bounds = bounds_from_chromosome(in_.series, genes_, in_.sort_order, in_.n);
    std::optional<double> fitness;
    if (in_.plain) {
        const FitResult fit = fit_threshold_model(in_.series, bounds, in_.fit);
        if (!fit.fitted()) return {0.0, fit.rejection};
        fitness = assess_model(in_.series, in_.sort_order, bounds, fit, in_.assess).fitness;
    } else {
        const FitResult& fit = workspace_.fit(in_.series, bounds, in_.fit);
        if (!fit.fitted()) return {0.0, fit.rejection};
        fitness = workspace_.fitness(in_.series, bounds, in_.assess);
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

}  // namespace

ExhaustiveScores score_candidates(const ScoringInput& in, std::span<const Candidate> candidates, int workers,
                                  const ScoringPoll& poll) {
    const std::size_t total = candidates.size();
    ExhaustiveScores out;
    out.fitness.assign(total, 0.0);
    out.rejection.assign(total, FitRejection::None);
    out.scored.assign(total, 0);
    workers = std::max(workers, 1);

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
                    const CandidateScore s = scorer.score(candidates[i]);
                    out.fitness[i] = s.fitness;
                    out.rejection[i] = s.rejection;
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
    return out;
}

ExhaustiveResult exhaustive_search(const RunPlan& plan, const Sample& sample, Scorer& first, RunObserver& observer) {
    const ModelParameters& mp = plan.model();
    const int N = plan.n;

    if (mp.max_regimes > kExhaustiveMaxThresholds + 1)
        observer.message("The exhaustive search tries at most two thresholds: models with more regimes are not searched.");
    const std::vector<Candidate> candidates =
        exhaustive_candidates(sample.order(), N, mp.max_regimes, mp.min_obs, mp.max_ar_order, mp.delay);
    if (candidates.size() == 1 && mp.max_regimes >= 2)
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

    const ScoringInput in{sample.series, sample.order(), N, plan.fit, plan.assess, plan.plain};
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
