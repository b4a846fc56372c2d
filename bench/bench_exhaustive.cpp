// Speed of the exhaustive search against the default genetic run (the run of `gorva-batch
// --seed 1`: 30 chromosomes, 101 generations) on the default sample of ExchangeRate.txt.
//
// Each iteration of a case runs the genetic search and then the exhaustive one, so the two sides
// alternate under the same machine load; the case reports the median time of each side and their
// ratio (exhaustive / genetic). The exhaustive search uses kExhaustiveWorkers threads, the genetic
// one a single thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "run/estimation.hpp"
#include "run/exhaustive.hpp"
#include "run/model_statistics.hpp"

namespace {

using namespace gorva;

const std::filesystem::path kExamples = GORVA_EXAMPLES;

Context default_run(ModelSelection road, int max_regimes) {
    Context ctx;
    ctx.settings.apply_first_run_rule();
    ctx.settings.model_set = ctx.settings.ga_set = 1;
    ctx.settings.model.select_model = static_cast<int>(road);
    ctx.settings.model.max_regimes = max_regimes;
    ctx.clock = [] { return std::int64_t{1}; };
    ctx.work_dir = std::filesystem::temp_directory_path() / "gorva-bench-exhaustive";
    std::filesystem::create_directories(ctx.work_dir);
    std::filesystem::copy_file(kExamples / "ExchangeRate.txt", ctx.work_dir / "ExchangeRate.txt",
                               std::filesystem::copy_options::overwrite_existing);
    return ctx;
}

double seconds_of(Context& ctx, std::size_t* candidates = nullptr) {
    ctx.texts = {};
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = estimation_run(ctx);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (candidates && outcome.candidates) *candidates = *outcome.candidates;
    return took.count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

// max_regimes 2: one threshold (392 candidates); 3: up to two (65,665 candidates); 4: up to three
// (6,143,948 candidates).
void ExhaustiveAgainstGenetic(benchmark::State& state) {
    const int max_regimes = static_cast<int>(state.range(0));
    Context genetic = default_run(ModelSelection::GeneticSearch, 4);
    Context exhaustive = default_run(ModelSelection::Exhaustive, max_regimes);
    std::vector<double> genetic_s, exhaustive_s;
    std::size_t candidates = 0;
    for (auto _ : state) {
        const double g = seconds_of(genetic);
        const double e = seconds_of(exhaustive, &candidates);
        genetic_s.push_back(g);
        exhaustive_s.push_back(e);
        state.SetIterationTime(e);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["genetic_s"] = median(genetic_s);
    state.counters["exhaustive_s"] = median(exhaustive_s);
    state.counters["ratio"] = median(exhaustive_s) / median(genetic_s);
    state.counters["workers"] = kExhaustiveWorkers;
}
BENCHMARK(ExhaustiveAgainstGenetic)->Arg(2)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExhaustiveAgainstGenetic)->Arg(3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExhaustiveAgainstGenetic)->Arg(4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The linearity test with B = 499 on the model of the default genetic run, screened and plain,
// against that run: the three alternate in each iteration; the ratios are of medians. The
// screened test must give the plain one's statistic and p-value.
void LinearityTestAgainstDefaultRun(benchmark::State& state) {
    Context genetic = default_run(ModelSelection::GeneticSearch, 4);
    std::vector<double> genetic_s, screened_s, plain_s;
    for (auto _ : state) {
        genetic.texts = {};
        auto start = std::chrono::steady_clock::now();
        const RunOutcome outcome = estimation_run(genetic);
        genetic_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!outcome.model) {
            state.SkipWithError("no model");
            return;
        }
        start = std::chrono::steady_clock::now();
        const LinearityTest screened = linearity_test_published(*outcome.model, 499, 1);
        screened_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        const LinearityTest plain = linearity_test_published(*outcome.model, 499, 1, true);
        plain_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(screened_s.back());
        if (screened.statistic != plain.statistic || screened.p_value != plain.p_value) {
            state.SkipWithError("the screened test differs from the plain one");
            return;
        }
        state.counters["p_value"] = plain.p_value;
    }
    state.counters["genetic_s"] = median(genetic_s);
    state.counters["screened_s"] = median(screened_s);
    state.counters["plain_s"] = median(plain_s);
    state.counters["ratio"] = median(screened_s) / median(genetic_s);
    state.counters["plain_ratio"] = median(plain_s) / median(genetic_s);
}
BENCHMARK(LinearityTestAgainstDefaultRun)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
