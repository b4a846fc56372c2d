/*
 * Turns one-step residuals into a Gaussian log-likelihood and its information criteria; the
 * overload for a published model gathers the residuals and the parameter counts and hands them to
 * the other.
 */
#include "model/likelihood.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace gorva {

GaussianLikelihood gaussian_likelihood(std::span<const double> residuals, int coefficients, int thresholds) {
    GaussianLikelihood out;
    out.nobs = static_cast<int>(residuals.size());
    out.df = coefficients + thresholds + 1;
    double ssr = 0.0;
    for (const double e : residuals) ssr += e * e;
    const double n = out.nobs;
    const double variance = ssr / n;
    out.llf = -0.5 * n * (std::log(2.0 * std::numbers::pi) + std::log(variance) + 1.0);
    const double k = out.df;
    out.aic = -2.0 * out.llf + 2.0 * k;
    out.bic = -2.0 * out.llf + std::log(n) * k;
    out.hqic = -2.0 * out.llf + 2.0 * std::log(std::log(n)) * k;
    return out;
}

GaussianLikelihood gaussian_likelihood(const PublishedModel& m) {
    std::vector<double> residuals;
    for (int t = 0; t < m.n(); ++t)
        if (const auto e = m.residual(t)) residuals.push_back(*e);
    // With n_eff = 100 and 95 degrees of freedom the fit solved 5 coefficients.
    const int coefficients = m.n_eff - m.inference.degrees_of_freedom;
    return gaussian_likelihood(residuals, coefficients, static_cast<int>(m.thresholds.size()));
}

}  // namespace gorva
