#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/likelihood.hpp"
#include "report/coefficient_labels.hpp"

namespace gorva {
namespace {

// Residuals 1, -1, 2, -2: SSR 10, N 4, sigma^2 2.5; by hand
// llf = -2 (ln 2 pi + ln 2.5 + 1) = -2 (1.8378770664093453 + 0.9162907318741551 + 1) = -7.508335596567001.
TEST(Likelihood, GaussianOfTheResidualsAndItsCriteria) {
    const std::vector<double> e{1.0, -1.0, 2.0, -2.0};
    const GaussianLikelihood l = gaussian_likelihood(e, 2, 1);
    EXPECT_EQ(l.nobs, 4);
    EXPECT_EQ(l.df, 4);  // 2 coefficients, 1 threshold, the variance
    EXPECT_NEAR(l.llf, -7.508335596567001, 1e-14);
    EXPECT_EQ(l.aic, -2.0 * l.llf + 8.0);
    EXPECT_EQ(l.bic, -2.0 * l.llf + std::log(4.0) * 4.0);
    EXPECT_EQ(l.hqic, -2.0 * l.llf + 2.0 * std::log(std::log(4.0)) * 4.0);
    // Scaling the residuals by c moves llf by -N ln c: only the variance enters.
    const std::vector<double> scaled{10.0, -10.0, 20.0, -20.0};
    EXPECT_NEAR(gaussian_likelihood(scaled, 2, 1).llf, l.llf - 4.0 * std::log(10.0), 1e-12);
}

// The published model's: only the fitted rows (t >= first_t) count, and the coefficients are the
// columns the least squares solved, N_eff less the degrees of freedom of the standard errors.
TEST(Likelihood, PublishedModelUsesTheFittedRows) {
    PublishedModel m;
    m.fit_input.n = 6;
    m.fit_input.first_t = 2;
    m.n_eff = 4;
    m.inference.degrees_of_freedom = 1;  // 3 columns solved
    m.thresholds = {0.5, 1.5};
    m.residuals = {1e6, -1e6, 1.0, -1.0, 2.0, -2.0};
    const GaussianLikelihood l = gaussian_likelihood(m);
    EXPECT_EQ(l.nobs, 4);
    EXPECT_EQ(l.df, 3 + 2 + 1);
    EXPECT_EQ(l.llf, gaussian_likelihood(std::vector<double>{1.0, -1.0, 2.0, -2.0}, 3, 2).llf);
}

TEST(Likelihood, CoefficientLabelsFollowTheTable) {
    EXPECT_EQ(coefficient_labels(2, 2),
              (std::vector<std::string>{"regime1.const", "regime1.x[t-1]", "regime1.x[t-2]", "regime1.z",
                                        "regime1.x[t-1]*z", "regime1.x[t-2]*z", "regime2.const", "regime2.x[t-1]",
                                        "regime2.x[t-2]", "regime2.z", "regime2.x[t-1]*z", "regime2.x[t-2]*z"}));
    EXPECT_EQ(coefficient_label(3, 21, 10), "regime4.x[t-10]*z");
}

}  // namespace
}  // namespace gorva
