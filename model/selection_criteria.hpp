#pragma once

// The rows of the model-selection table (run/model_selection.hpp makes them): per regime count
// and order, the fit's SSR, the reference's AIC and fitness, and the Gaussian log-likelihood with
// AIC, BIC and HQ counting each threshold as a parameter.

#include <optional>
#include <vector>

namespace gorva {

struct ModelSelectionRow {
    int regimes = 0;
    int order = 0;
    std::vector<double> thresholds;
    bool chosen_order = false;  // the order the fit chose for this optimum
    int rows = 0;               // N
    int columns = 0;
    int parameters = 0;         // K
    double ssr = 0.0;
    double reference_aic = 0.0;
    std::optional<double> reference_fitness;
    double log_likelihood = 0.0;
    double aic = 0.0, bic = 0.0, hq = 0.0;
};

struct SelectionTable {
    std::vector<ModelSelectionRow> rows;
    bool cut_to_two_thresholds = false;  // four regimes asked, too many candidates: three at most
    bool stopped = false;
};

// The row with the lowest value of a criterion; none when the table is empty.
inline const ModelSelectionRow* lowest(const SelectionTable& s, double ModelSelectionRow::*criterion) {
    const ModelSelectionRow* best = nullptr;
    for (const ModelSelectionRow& r : s.rows)
        if (!best || r.*criterion < best->*criterion) best = &r;
    return best;
}

}  // namespace gorva
