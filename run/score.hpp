#pragma once

// The sample of a run and the scoring of one candidate, from values: the run's plan and the
// chromosome (or the typed thresholds) in, {bounds, fit, assessment} out. Nothing here shows,
// writes or keeps anything of the run.
//
// A scorer gives the search's fitness of a chromosome. The plain scorer fits and assesses every
// chromosome from scratch; the fast one fits in one workspace for the whole run (model/fast_fit)
// and keeps the fitness of every chromosome already scored, since a candidate's fitness depends
// only on its genes within a run. Both give the same doubles.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/assess.hpp"
#include "model/bounds.hpp"
#include "model/fast_fit.hpp"
#include "model/fit.hpp"
#include "model/threshold_source.hpp"
#include "run/plan.hpp"

namespace gorva {

struct Sample {
    std::vector<double> series;         // x[0..T-1] as read (less their mean under Remove Mean)
    // The values z is read from, z_t = z()[t - d], T of them (model/threshold_source); empty for
    // the lag, whose source is the series.
    std::vector<double> threshold_source;
    // The source over the estimation sample in ascending order (its indices): the candidate
    // thresholds, one per gene.
    std::vector<int> sort_order;
    std::vector<double> sorted_series;  // its values
    double variance = 0.0;              // of x[0..n-1]

    std::span<const int> order() const { return sort_order; }
    std::span<const double> z() const { return source_or_series(threshold_source, series); }
};

// The sample of a run from the T values read: the mean removed when the constant option asks
// for it, the variance of the estimation sample, the threshold source and its stable sort.
// `external` holds the other column's T values when the threshold variable is one. The change of
// the series is taken from the values as read.
Sample prepare_sample(const RunPlan& plan, std::vector<double> values, std::span<const double> external = {});

// The bounds of a chromosome (one gene per sorted position) and of the typed thresholds (the
// latter throws RunError "Element of series do not exist: ..." for a value that is no sample value).
ModelBounds chromosome_bounds(const RunPlan& plan, const Sample& s, std::span<const int> genes);
ModelBounds user_bounds(const RunPlan& plan, const Sample& s);

// One candidate scored in full: its bounds, its fit and, when fitted, its assessment.
struct Scored {
    ModelBounds bounds;
    FitResult fit;
    std::optional<Assessment> assessment;

    bool fitted() const { return fit.fitted(); }
};
Scored score_bounds(const RunPlan& plan, const Sample& s, const ModelBounds& bounds);

// What the search needs of a candidate: its fitness (0 when rejected) and why it was rejected.
struct CandidateScore {
    double fitness = 0.0;
    FitRejection rejection = FitRejection::None;
};

// The fitness of a fitted candidate, or RunError "Number of forecast are zero" when the fitness
// asks for the MSE of no held-out value.
double fitness_or_throw(const std::optional<double>& fitness);

class Scorer {
public:
    virtual ~Scorer() = default;
    virtual CandidateScore score(std::span<const int> genes) = 0;
};

class PlainScorer final : public Scorer {
public:
    PlainScorer(const RunPlan& plan, const Sample& s) : plan_(plan), sample_(s) {}
    CandidateScore score(std::span<const int> genes) override;

private:
    const RunPlan& plan_;
    const Sample& sample_;
};

class FastScorer final : public Scorer {
public:
    FastScorer(const RunPlan& plan, const Sample& s);
    // A chromosome scored before returns its stored fitness, without its rejection.
    CandidateScore score(std::span<const int> genes) override;
    std::size_t distinct() const { return cache_.size(); }

private:
    const RunPlan& plan_;
    const Sample& sample_;
    FitWorkspace workspace_;
    std::unordered_map<std::string, double> cache_;
    std::string key_;
};

}  // namespace gorva
