#pragma once

// The published threshold model against the linear autoregression of the same rows, its order
// chosen by AIC as the fit chooses it (model/linearity.hpp): both models' Gaussian AIC and BIC
// (model/likelihood.hpp; the threshold model's count its thresholds). One extra fit per run.

#include <optional>

#include "model/published.hpp"

namespace gorva {

struct ModelChoice {
    int linear_order = 0;
    double threshold_aic = 0.0, threshold_bic = 0.0;
    double linear_aic = 0.0, linear_bic = 0.0;
    bool aic_prefers_linear() const { return linear_aic < threshold_aic; }
    bool bic_prefers_linear() const { return linear_bic < threshold_bic; }
};

// None when the linear autoregression cannot be fitted on the model's rows.
std::optional<ModelChoice> model_choice(const PublishedModel& m);

}  // namespace gorva
