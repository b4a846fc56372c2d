#include "run/estimation.hpp"

#include "ga/chromosome.hpp"
#include "ga/chromosomes.hpp"
#include "ga/operators.hpp"
#include "ga/population.hpp"
#include "numeric/arrays.hpp"
#include "numeric/stats.hpp"
#include "numeric/format.hpp"
#include "run/evaluate.hpp"
#include "run/exhaustive.hpp"
#include "base/error.hpp"
#include "run/series.hpp"

namespace gorva {

namespace {

struct RunArrays {
    RunArrays(int N, int T, int C)
        : population(0, T, 0, C), sort_order(0, N), genes(0, N), best_chromosome(0, N), series(0, T),
          fitness_values(0, C), sorted_series(0, T) {}
    imatrix population;
    ivector sort_order;
    ivector genes;
    ivector best_chromosome;
    dvector series;
    dvector fitness_values;
    dvector sorted_series;
};

void search(Context& ctx, RunArrays& a, double series_variance, RunOutcome& outcome, ReportFiles& files) {
    const ModelParameters& mp = ctx.model();
    const GaParameters& ga = ctx.ga();
    const int N = mp.n_observations;
    const int C = ga.n_chromosomes;
    const std::span<const double> series = a.series.span();
    const std::span<const int> sort_order = a.sort_order.span().first(static_cast<std::size_t>(N));

    const PopulationShape shape{C, N, mp.max_regimes, mp.min_obs, mp.max_ar_order, mp.delay};
    const FirstGeneration first = initial_population(shape, ctx.clock(), a.population, sort_order);
    if (first.gave_up)
        ctx.message("No threshold model fits these settings: the search goes on with the single-regime model.");
    complete_first_generation(C, N, mp.course_file == kLynxCourseFile, a.population);
    outcome.seed = first.clock_reading;

    const Feasibility rules{sort_order, mp.max_regimes, mp.min_obs, mp.max_ar_order, mp.delay};
    double best_fitness = 0.0;

    const auto show_generation = [&](int generation) {
        ctx.texts.iteration_text = format("%d", generation);
        ctx.refresh();
        if (ctx.toolkit) ctx.toolkit->progress(generation, ga.n_iterations);
    };
    // The lowest column of the highest fitness replaces the best chromosome only when strictly
    // better; returns that column or -1.
    const auto better_column = [&]() {
        int best_column = 0;
        for (int c = 1; c < C; ++c)
            if (a.fitness_values[c] > a.fitness_values[best_column]) best_column = c;
        if (!(a.fitness_values[best_column] > best_fitness)) return -1;
        best_fitness = a.fitness_values[best_column];
        return best_column;
    };
    // A stop request makes the generation just scored the last one.
    const auto stop_requested = [&](int generation) {
        return generation < ga.n_iterations && ctx.toolkit && ctx.toolkit->stop_requested();
    };
    const auto final_report = [&]() {
        ctx.texts.fitness_text = format("%f", best_fitness);
        ctx.refresh();
        ctx.texts.variance_text = format("%.8f\n", series_variance);
        if (best_fitness > 0.0) {
            // The best chromosome is fitted once more, publishing every text and file.
            PublishedModel model;
            const double fitness = evaluate_chromosome(ctx, series, a.best_chromosome.span(), sort_order, N,
                                                       EvaluationMode::Report, &model, &files);
            if (fitness > 0.0) outcome.model = std::move(model);
        } else {
            // No report: the residuals file is left empty, as every evaluation opens it.
            files.files.push_back({ctx.path(kSearchResidualsFile), {}});
            ctx.refresh();
            ctx.message("No model could be fitted with these settings: every candidate was rejected.");
        }
    };

    if (ctx.plain_path) {
        for (int generation = 0; generation <= ga.n_iterations; ++generation) {
            show_generation(generation);
            for (int c = 0; c < C; ++c) {
                for (int h = 0; h < N; ++h) a.genes[h] = a.population[h][c];
                a.fitness_values[c] =
                    evaluate_chromosome(ctx, series, a.genes.span(), sort_order, N, EvaluationMode::Silent);
            }
            if (const int best = better_column(); best >= 0)
                for (int h = 0; h < N; ++h) a.best_chromosome[h] = a.population[h][best];
            const bool stopped = stop_requested(generation);
            if (generation == ga.n_iterations || stopped) final_report();
            if (stopped) break;
            selection(a.population, a.fitness_values.span(), C, N, ga.p_selection);
            crossover(a.population, C, N, ga.p_crossover, rules);
            mutation(a.population, C, N, ga.p_mutation, rules);
        }
    } else {
        Chromosomes population(a.population, C, N);
        const FeasibilityTest test(rules, N);
        FastEvaluator evaluator(ctx);
        for (int generation = 0; generation <= ga.n_iterations; ++generation) {
            show_generation(generation);
            // Only chromosomes that changed since they were scored are looked at again.
            for (int c = 0; c < C; ++c) {
                if (!population.scored(c))
                    population.set_score(c, evaluator.evaluate(ctx, series, population[c], sort_order, N));
                a.fitness_values[c] = population.score(c);
            }
            if (const int best = better_column(); best >= 0)
                for (int h = 0; h < N; ++h) a.best_chromosome[h] = population[best][h];
            const bool stopped = stop_requested(generation);
            if (generation == ga.n_iterations || stopped) final_report();
            if (stopped) break;
            selection(population, a.fitness_values.span(), ga.p_selection);
            crossover(population, ga.p_crossover, test);
            mutation(population, ga.p_mutation, test);
        }
    }
    outcome.best_fitness = best_fitness;
    outcome.fitness = best_fitness;
}

void user_fit(Context& ctx, RunArrays& a, const RegimeBounds& bounds, double series_variance, RunOutcome& outcome,
              ReportFiles& files) {
    const ModelParameters& mp = ctx.model();
    const int N = mp.n_observations;
    ctx.texts.variance_text = format("%.8f\n", series_variance);
    PublishedModel model;
    const std::span<const int> sort_order = a.sort_order.span().first(static_cast<std::size_t>(N));
    const double r = fit_user_model(ctx, a.series.span(), a.sorted_series.span(), mp.n_thresholds, bounds,
                                    sort_order, N, EvaluationMode::Report, &model, &files);
    ctx.texts.fitness_text = format("%f", r);
    ctx.refresh();
    outcome.fitness = r;
    if (r > 0.0)
        outcome.model = std::move(model);
    else
        ctx.message("No model could be fitted with these thresholds.");
}

}  // namespace

RunOutcome estimation_run(Context& ctx) {
    ctx.settings.apply_first_run_rule();
    const ModelParameters& mp = ctx.model();
    const int N = mp.n_observations;
    const int T = N + mp.n_predictions;
    const int C = ctx.ga().n_chromosomes;
    ctx.sample_start = mp.max_ar_order;

    RunArrays a(N, T, C);
    const std::span<double> series = a.series.span().first(static_cast<std::size_t>(T));
    read_series(ctx.path(mp.course_file), mp.course_file, series);

    if (constant_option_of(mp) == ConstantOption::RemoveMean) {
        const double m = mean(series);
        for (double& x : series) x -= m;
    }
    RunOutcome outcome;
    outcome.series_variance = variance(series.first(static_cast<std::size_t>(N)));
    sort_series(series, N, a.sort_order.span(), a.sorted_series.span());

    const ModelSelection road = model_selection_of(mp);
    if (road == ModelSelection::UserThresholds && mp.n_thresholds <= 0)
        throw RunError("The number of threshold should be at least 1");
    if (road == ModelSelection::UserThresholds && mp.n_thresholds > 3)
        throw RunError("The number of threshold should be at most 3");

    RegimeBounds bounds{};
    const int k = mp.n_thresholds;
    if (k >= 1 && k <= 3) {
        bounds[0] = a.sorted_series[0];
        for (int j = 0; j < k; ++j) bounds[1 + j] = mp.user_thresholds[static_cast<std::size_t>(j)];
        bounds[k + 1] = a.sorted_series[N - 1];
    }

    ReportFiles files;
    switch (road) {
        case ModelSelection::GeneticSearch:
            outcome.searched = true;
            search(ctx, a, outcome.series_variance, outcome, files);
            break;
        case ModelSelection::Exhaustive:
            exhaustive_search(ctx, series, a.sort_order.span().first(static_cast<std::size_t>(N)),
                              outcome.series_variance, outcome, files);
            break;
        case ModelSelection::UserThresholds:
            user_fit(ctx, a, bounds, outcome.series_variance, outcome, files);
            break;
    }
    outcome.output_xls_unopened = files.output_xls_unopened;
    outcome.file_failure = replace_files(files.files);
    return outcome;
}

}  // namespace gorva
