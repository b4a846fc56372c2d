#include "numeric/student_t.hpp"

#include <cmath>
#include <limits>

namespace gorva {

namespace {

// 1 / (1 + d_1 / (1 + d_2 / (1 + ...))) with the coefficients of the incomplete beta function:
// d_{2m+1} = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)), d_{2m} = m (b - m) x / ((a + 2m - 1)(a + 2m)).
double beta_continued_fraction(double a, double b, double x) {
    constexpr double tiny = 1e-300;
    constexpr double eps = 1e-16;
    // Lentz: f_j = f_{j-1} C_j D_j with C_j = 1 + d_j / C_{j-1}, D_j = 1 / (1 + d_j D_{j-1}).
    double f = 1.0, C = 1.0, D = 0.0;
    for (int j = 1; j <= 10000; ++j) {
        double d;
        if (j % 2 == 1) {
            const double m = (j - 1) / 2;
            d = -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
        } else {
            const double m = j / 2;
            d = m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
        }
        D = 1.0 + d * D;
        if (std::fabs(D) < tiny) D = tiny;
        C = 1.0 + d / C;
        if (std::fabs(C) < tiny) C = tiny;
        D = 1.0 / D;
        const double delta = C * D;
        f *= delta;
        if (std::fabs(delta - 1.0) < eps) break;
    }
    return 1.0 / f;
}

// I_x(a, b) with y = 1 - x given separately, so that a y near 0 keeps its digits.
double incomplete_beta(double a, double b, double x, double y) {
    if (x == 0.0) return 0.0;
    if (y == 0.0) return 1.0;
    const double log_front = a * std::log(x) + b * std::log(y) - (std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b));
    // The fraction converges fast for x below (a + 1) / (a + b + 2).
    if (x < (a + 1.0) / (a + b + 2.0)) return std::exp(log_front) * beta_continued_fraction(a, b, x) / a;
    return 1.0 - std::exp(log_front) * beta_continued_fraction(b, a, y) / b;
}

}  // namespace

double regularized_incomplete_beta(double a, double b, double x) {
    if (!(a > 0.0) || !(b > 0.0) || !(x >= 0.0) || !(x <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
    return incomplete_beta(a, b, x, 1.0 - x);
}

double student_t_two_sided_p(double t, double df) {
    if (std::isnan(t) || !(df > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(t)) return 0.0;
    const double t2 = t * t;
    return incomplete_beta(df / 2.0, 0.5, df / (df + t2), t2 / (df + t2));
}

}  // namespace gorva
