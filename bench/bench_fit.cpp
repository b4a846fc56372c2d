// Speed of the fitting paths: the evaluation of distinct candidates on the plain path (fit and
// assessment) and on the fast path (fast fit and fitness), at the default sample size and at the
// largest settings, and a short seeded search on each path. Run with
//   build/bench/gorva_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so that the two sides alternate and medians are reported.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "ga/chromosome.hpp"
#include "model/assess.hpp"
#include "model/fast_fit.hpp"
#include "model/fit.hpp"
#include "run/estimation.hpp"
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

// 64 distinct four-regime candidates on the first n values of the exchange-rate series.
struct Candidates {
    int n, p_max;
    std::vector<double> x;
    std::vector<int> order;
    std::vector<ModelBounds> bounds;
    FitInput fit_in;
    AssessInput assess_in;

    Candidates(int n_, int p_max_, Criterion criterion) : n(n_), p_max(p_max_), x(n_ + 50), order(n_) {
        read_series(kExamples / "ExchangeRate.txt", "ExchangeRate.txt", x);
        std::vector<double> sorted(n);
        sort_series(x, n, order, sorted);
        for (int i = 0; i < 64; ++i) {
            std::vector<int> genes(n, 0);
            genes[0] = genes[n - 1] = 1;
            genes[n / 4 + i] = genes[n / 2 + i] = genes[3 * n / 4 + i] = 1;
            const ModelBounds b = bounds_from_chromosome(x, genes, order, n);
            // Only candidates that fit: a rejection would skip most of the work.
            if (fit_threshold_model(x, b, FitInput{n, 1, 1, 30, p_max_, ConstantOption::Distinct, criterion}).fitted())
                bounds.push_back(b);
        }
        fit_in = FitInput{n, p_max, 1, 30, p_max, ConstantOption::Distinct, criterion};
        assess_in = AssessInput{n, p_max, 1, 50, 10, FitnessKind::Aic, 100};
    }
};

void PlainCandidate(benchmark::State& state) {
    const Candidates c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<Criterion>(state.range(2)));
    std::size_t i = 0;
    for (auto _ : state) {
        const ModelBounds& b = c.bounds[i++ % c.bounds.size()];
        const FitResult fit = fit_threshold_model(c.x, b, c.fit_in);
        benchmark::DoNotOptimize(assess_model(c.x, c.order, b, fit, c.assess_in).fitness);
    }
}

void FastCandidate(benchmark::State& state) {
    const Candidates c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<Criterion>(state.range(2)));
    FitWorkspace ws(c.n, c.p_max, 4);
    std::size_t i = 0;
    for (auto _ : state) {
        const ModelBounds& b = c.bounds[i++ % c.bounds.size()];
        ws.fit(c.x, b, c.fit_in);
        benchmark::DoNotOptimize(ws.fitness(c.x, b, c.assess_in));
    }
}

// N, p_max, criterion (0 Absolute, 1 Relative)
void CandidateArgs(benchmark::internal::Benchmark* b) {
    b->Args({450, 4, 1})->Args({450, 4, 0})->Args({1000, 20, 1})->Args({1000, 20, 0})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(PlainCandidate)->Apply(CandidateArgs);
BENCHMARK(FastCandidate)->Apply(CandidateArgs);

void Search(benchmark::State& state) {
    Context ctx = bench_context();
    ctx.settings.ga.n_iterations = 10;
    ctx.plain_path = state.range(0) == 1;
    ctx.clock = [] { return std::int64_t{1000}; };
    for (auto _ : state) benchmark::DoNotOptimize(estimation_run(ctx).fitness);
}
BENCHMARK(Search)->ArgName("plain")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
