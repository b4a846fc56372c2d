/*
 * Decides whether the thresholds marked in a chromosome split a series into regimes with enough
 * observations. sort_series ranks the series, and check_chromosome reads its genes as positions in
 * that ranking, so both need the same n. The first test that fails gives the answer.
 */
#include "ga/chromosome.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace gorva {

void sort_series(std::span<const double> series, int n, std::span<int> sort_order, std::span<double> sorted_series) {
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal values in their series order. NaN must not occur, as it breaks
    // the ordering the sort relies on.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return series[a] < series[b]; });
    for (int h = 0; h < n; ++h) {
        sort_order[h] = order[h];
        sorted_series[h] = series[order[h]];
    }
}

ChromosomeCheck check_chromosome(std::span<const int> genes, std::span<const int> sort_order, int n, int max_regimes,
                                 int min_obs, int max_ar_order, int delay) {
    const int d = delay, m = min_obs, p = max_ar_order;
    if (n - d < d + 1) return ChromosomeCheck::SampleTooShort;

    // Inner ones; once there are more than max_regimes - 1 of them the answer is known.
    std::array<int, 8> q{};
    int k = 0;
    // The first and last genes are not read; a 1 at h starts a new regime at that position.
    for (int h = 1; h <= n - 2; ++h) {
        if (genes[h] != 1) continue;
        // Also keeps q within its bounds. With max_regimes 3, the third 1 arrives at k = 2 and is
        // refused, as it would make four regimes.
        if (k + 1 >= max_regimes || k + 1 >= static_cast<int>(q.size())) return ChromosomeCheck::TooManyRegimes;
        q[k++] = h;
    }
    if (k + 1 > max_regimes) return ChromosomeCheck::TooManyRegimes;
    if (k == 0) return ChromosomeCheck::Feasible;

    for (int l = 0; l + 1 < k; ++l)
        if (q[l + 1] - q[l] < m) return ChromosomeCheck::RegimeTooSmall;
    if (q[0] < m || n - q[0] < m) return ChromosomeCheck::RegimeTooSmall;

    // Count, per regime of positions, the observations whose threshold variable falls in it.
    for (int l = 0; l <= k; ++l) {
        const int start = l == 0 ? 0 : q[l - 1];
        const int end = l == k ? n : q[l];
        int count = 0;
        for (int h = start; h < end; ++h) {
            // The threshold value at sort_order[h] governs the observation d steps later. With n =
            // 100 and d = 2, index 98 gives t = 100, past the end, so a regime with enough
            // positions can still have too few observations.
            const int t = sort_order[h] + d;
            if (p - 1 <= t && t <= n - 1) ++count;
        }
        if (count < m) return ChromosomeCheck::RegimeTooSmall;
    }
    return ChromosomeCheck::Feasible;
}

}  // namespace gorva
