#include "model/residual_diagnostics.hpp"

#include <algorithm>

#include "numeric/acf.hpp"
#include "numeric/distributions.hpp"

namespace gorva {

std::vector<double> effective_residuals(const PublishedModel& m) {
    const int n = std::min(m.n(), static_cast<int>(m.residuals.size()));
    const int first = std::clamp(m.fit_input.first_t, 0, n);
    return {m.residuals.begin() + first, m.residuals.begin() + n};
}

ResidualDiagnostics residual_diagnostics(const PublishedModel& m) {
    ResidualDiagnostics out;
    const std::vector<double> e = effective_residuals(m);
    const int n = static_cast<int>(e.size());
    if (n < 2) return out;
    out.n = n;
    out.lags = std::clamp(m.settings.model.n_autocorrelations, 1, n - 1);
    out.order = m.order;
    out.ljung_box_degrees_of_freedom = out.lags - m.order;
    out.degrees_of_freedom = out.lags;
    std::vector<double> squared(e.size());
    std::transform(e.begin(), e.end(), squared.begin(), [](double v) { return v * v; });
    out.acf.assign(static_cast<std::size_t>(out.lags) + 1, 0.0);
    out.squared_acf.assign(static_cast<std::size_t>(out.lags) + 1, 0.0);
    autocorrelations(out.acf, n, e, out.lags);
    autocorrelations(out.squared_acf, n, squared, out.lags);
    out.ljung_box = ljung_box(out.acf, n, out.lags);
    out.mcleod_li = ljung_box(out.squared_acf, n, out.lags);
    // Not a number when L <= p.
    out.ljung_box_p_value = chi_square_upper_p(out.ljung_box, out.ljung_box_degrees_of_freedom);
    out.mcleod_li_p_value = chi_square_upper_p(out.mcleod_li, out.degrees_of_freedom);
    return out;
}

}  // namespace gorva
