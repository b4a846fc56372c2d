/*
 * Refits the linear autoregression on the published model's own series and fit input, then puts
 * Gaussian AIC and BIC of both models side by side; without a linear fit it returns nothing.
 */
#include "model/model_choice.hpp"

#include "model/likelihood.hpp"
#include "model/linearity.hpp"

namespace gorva {

std::optional<ModelChoice> model_choice(const PublishedModel& m) {
    const auto linear = fit_linear_model(m.series, m.fit_input);
    if (!linear) return std::nullopt;
    const GaussianLikelihood threshold = gaussian_likelihood(m);
    const GaussianLikelihood ar = gaussian_likelihood(linear->fit.residuals, linear->fit.columns, 0);
    ModelChoice out;
    out.linear_order = linear->order;
    out.threshold_aic = threshold.aic;
    out.threshold_bic = threshold.bic;
    out.linear_aic = ar.aic;
    out.linear_bic = ar.bic;
    return out;
}

}  // namespace gorva
