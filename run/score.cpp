/*
 * Prepares the sample of a run and scores candidates against it. The sample comes first, since the
 * bounds are built from its sorted order or sorted values. Genes or typed thresholds become
 * bounds, bounds become a fit, and only a fitted candidate goes on to a fitness. The scorers keep
 * references to the plan and the sample, so both must outlive them.
 */
#include "run/score.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "ga/chromosome.hpp"
#include "numeric/stats.hpp"

namespace gorva {

Sample prepare_sample(const RunPlan& plan, std::vector<double> values, std::span<const double> external) {
    Sample s;
    // The change and another column are taken before the mean is removed; the lag is the series.
    if (!plan.threshold.row().is_series)
        s.threshold_source = make_threshold_source(plan.threshold.kind, values, external);
    s.series = std::move(values);
    if (plan.fit.constant_option == ConstantOption::RemoveMean) {
        // The mean is taken over the whole series, while the variance and the sort below use its
        // first n values.
        const double m = mean(s.series);
        for (double& x : s.series) x -= m;
    }
    const int n = plan.n;
    s.variance = variance(std::span<const double>(s.series).first(static_cast<std::size_t>(n)));
    s.sort_order.assign(static_cast<std::size_t>(n), 0);
    s.sorted_series.assign(static_cast<std::size_t>(n), 0.0);
    // For the lag, z() is the series itself, so sorting after the mean is removed puts the
    // candidate thresholds on the same scale as the fitted values.
    sort_series(s.z(), n, s.sort_order, s.sorted_series);
    return s;
}

ModelBounds chromosome_bounds(const RunPlan& plan, const Sample& s, std::span<const int> genes) {
    return bounds_from_chromosome(s.z(), genes, s.sort_order, plan.n);
}

ModelBounds user_bounds(const RunPlan& plan, const Sample& s) {
    const ModelParameters& mp = plan.model();
    const int k = mp.n_thresholds;
    RegimeBounds b{};
    // The outer bounds are the sample's extremes: two thresholds give {lowest, t1, t2, highest},
    // in slots 0 to 3.
    b[0] = s.sorted_series.front();
    for (int j = 0; j < k; ++j) b[static_cast<std::size_t>(1 + j)] = mp.user_thresholds[static_cast<std::size_t>(j)];
    b[static_cast<std::size_t>(k + 1)] = s.sorted_series.back();
    return bounds_from_user_thresholds(s.sorted_series, k, b, plan.n);
}

Scored score_bounds(const RunPlan& plan, const Sample& s, const ModelBounds& bounds) {
    Scored out{bounds, fit_threshold_model(s.series, bounds, plan.fit, s.z()), std::nullopt};
    if (out.fit.fitted())
        out.assessment = assess_model(s.series, s.sort_order, bounds, out.fit, plan.assess, s.z());
    return out;
}

double fitness_or_throw(const std::optional<double>& fitness) {
    if (!fitness) throw RunError("Number of forecast are zero");
    return *fitness;
}

CandidateScore PlainScorer::score(std::span<const int> genes) {
    const Scored s = score_bounds(plan_, sample_, chromosome_bounds(plan_, sample_, genes));
    if (!s.fitted()) return {0.0, s.fit.rejection};
    return {fitness_or_throw(s.assessment->fitness), FitRejection::None};
}

FastScorer::FastScorer(const RunPlan& plan, const Sample& s)
    : plan_(plan), sample_(s), workspace_(plan.n, plan.fit.p_max, std::max(plan.model().max_regimes, 1)) {}

CandidateScore FastScorer::score(std::span<const int> genes) {
    // The key: position and value of every non-zero gene.
    key_.clear();
    for (int h = 0; h < plan_.n; ++h)
        if (genes[h] != 0) {
            // Fixed-size pairs keep the key unambiguous: genes 0 1 0 2 give (1,1)(3,2), which no
            // other chromosome of this length gives.
            const int pair[2] = {h, genes[h]};
            key_.append(reinterpret_cast<const char*>(pair), sizeof pair);
        }
    // A repeat shows no message again: only its fitness is kept.
    if (const auto hit = cache_.find(key_); hit != cache_.end()) return {hit->second, FitRejection::None};

    const ModelBounds bounds = chromosome_bounds(plan_, sample_, genes);
    // The fitness call below is handed no fit, so it must follow this one with the same bounds.
    const FitResult& fit = workspace_.fit(sample_.series, bounds, plan_.fit, sample_.z());
    CandidateScore out{0.0, fit.rejection};
    if (fit.fitted())
        out.fitness = fitness_or_throw(workspace_.fitness(sample_.series, bounds, plan_.assess, sample_.z()));
    // Rejected candidates are stored too, with fitness 0.
    cache_.emplace(key_, out.fitness);
    return out;
}

}  // namespace gorva
