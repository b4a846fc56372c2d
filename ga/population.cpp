/*
 * Builds the starting population by rejection: threshold positions are drawn, screened by cheap
 * spacing tests, written into a column and then put to check_chromosome. A column counts as done
 * only when it passes; otherwise the next attempt reuses it under a new seed.
 * complete_first_generation has to run afterwards, because the drawing clears whole columns,
 * boundary genes included.
 */
#include "ga/population.hpp"

#include <algorithm>
#include <array>

#include "ga/chromosome.hpp"
#include "numeric/random.hpp"

namespace gorva {

FirstGeneration initial_population(const PopulationShape& shape, std::int64_t clock_reading, imatrix& population,
                                   std::span<const int> sort_order) {
    const int C = shape.n_chromosomes;
    const int N = shape.n_observations;
    const int R = shape.max_regimes;
    const int m = shape.min_obs;
    const int p = shape.max_ar_order;

    FirstGeneration result;
    std::int64_t s = clock_reading;
    result.clock_reading = s;
    ivector genes(0, N);

    const auto clear_column = [&](int c) {
        for (int h = 0; h < N; ++h) population[h][c] = 0;
    };

    int c = 0;
    if (R < 2) {
        // No model with a threshold is allowed: every chromosome is the single-regime one. The
        // generator is still seeded so that the operators' draws repeat from run to run.
        rng_seed(static_cast<std::uint32_t>(s + 1));
        for (; c < C - 1; ++c) clear_column(c);
    }
    int rejected = 0;
    while (c < C - 1) {
        if (rejected == kMaxRejectedAttempts) {
            result.gave_up = true;
            for (; c < C - 1; ++c) clear_column(c);
            break;
        }
        // Advances on rejected attempts too, so each attempt has its own seed and the result
        // depends on the starting reading alone for given settings and data.
        ++s;
        rng_seed(static_cast<std::uint32_t>(s));
        const int k = rng_next() % (R - 1) + 1;
        std::array<int, 3> q{};
        bool accepted = false;
        if (k == 1) {
            q[0] = rng_next() % (N - 1);
            // With N = 100 and m = 20 this accepts positions 20 to 80.
            accepted = !(q[0] < m || N - q[0] < m);
        } else {
            for (int j = 0; j < k; ++j) q[j] = rng_next() % (N - 1);
            // One pass of adjacent compare-and-swap; an order it leaves unsorted fails below.
            for (int j = 0; j + 1 < k; ++j)
                if (q[j] > q[j + 1]) std::swap(q[j], q[j + 1]);
            accepted = q[0] >= m && N - q[k - 1] >= m;
            // The gap must exceed m: for m = 20, positions 30 and 50 are rejected while 30 and 51
            // pass.
            for (int j = 0; j + 1 < k; ++j)
                if (!(q[j + 1] - q[j] > m)) accepted = false;
        }
        if (accepted) {
            // An earlier attempt that failed the full check may have left its thresholds in this
            // column.
            clear_column(c);
            for (int j = 0; j < k; ++j) population[q[j]][c] = 1;
            for (int h = 0; h < N; ++h) genes[h] = population[h][c];
            accepted = check_chromosome(genes.span(), sort_order, N, R, m, p, shape.delay) == ChromosomeCheck::Feasible;
        }
        if (accepted) {
            ++c;
            // Restarting the count makes the limit apply to consecutive failures, not to the
            // total.
            rejected = 0;
        } else {
            ++rejected;
        }
    }
    if (C >= 1) clear_column(C - 1);
    return result;
}

void complete_first_generation(int C, int N, bool lynx_course_file, imatrix& population) {
    for (int c = 0; c < C; ++c) {
        population[0][c] = 1;
        population[N - 1][c] = 1;
    }
    // Discards whatever was drawn for column 0, which makes it a single-regime chromosome unless
    // the next line adds a threshold.
    for (int h = 1; h <= N - 2; ++h) population[h][0] = 0;
    if (lynx_course_file && N >= 70) population[68][0] = 1;
}

}  // namespace gorva
