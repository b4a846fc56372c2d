// Speed of the plain fitting path: one chromosome evaluation on the default sample and a short
// seeded search on the example series.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "ga/chromosome.hpp"
#include "run/evaluate.hpp"
#include "run/estimation.hpp"
#include "run/series.hpp"

namespace {

using namespace gorva;

const std::filesystem::path kExamples = GORVA_EXAMPLES;

Context bench_context() {
    Context ctx;
    ctx.settings.apply_first_run_rule();
    ctx.settings.model_set = ctx.settings.ga_set = 1;
    ctx.work_dir = std::filesystem::temp_directory_path() / "gorva-bench";
    std::filesystem::create_directories(ctx.work_dir);
    std::filesystem::copy_file(kExamples / "ExchangeRate.txt", ctx.work_dir / "ExchangeRate.txt",
                               std::filesystem::copy_options::overwrite_existing);
    return ctx;
}

void EvaluateChromosome(benchmark::State& state) {
    Context ctx = bench_context();
    const int n = 450;
    std::vector<double> x(500);
    read_series(kExamples / "ExchangeRate.txt", "ExchangeRate.txt", x);
    std::vector<int> order(n);
    std::vector<double> sorted(n);
    sort_series(x, n, order, sorted);
    std::vector<int> genes(n, 0);
    genes[0] = genes[n - 1] = genes[150] = genes[300] = 1;
    ctx.sample_start = 4;
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_chromosome(ctx, x, genes, order, n, EvaluationMode::Silent));
}
BENCHMARK(EvaluateChromosome)->Unit(benchmark::kMicrosecond);

void SearchTenGenerations(benchmark::State& state) {
    Context ctx = bench_context();
    ctx.settings.ga.n_iterations = 10;
    ctx.clock = [] { return std::int64_t{1000}; };
    for (auto _ : state) benchmark::DoNotOptimize(estimation_run(ctx).fitness);
}
BENCHMARK(SearchTenGenerations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
