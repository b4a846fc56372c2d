#include "report/files.hpp"

#include "numeric/cfile.hpp"

namespace gorva {

void write_residual_rows(std::FILE* out, std::span<const double> series, std::span<const double> residuals) {
    std::fputs(" Series\t         Fit\t         Residuals\n", out);
    for (std::size_t t = 0; t < residuals.size(); ++t)
        std::fprintf(out, "%8.5f\t%8.5f\t%8.5f\n", series[t], series[t] - residuals[t], residuals[t]);
}

bool write_output_xls(const std::filesystem::path& path, std::span<const double> series,
                      std::span<const double> predictions, std::span<const double> residuals) {
    CFile out = open_file(path, "w");
    if (!out) return false;
    std::fputs("Time Series\tOne Step Predict\tResidual\n", out.get());
    for (std::size_t t = 0; t < residuals.size(); ++t)
        std::fprintf(out.get(), "%.4f\t%.4f\t%.4f\n", series[t], predictions[t], residuals[t]);
    return true;
}

bool write_predictions(const std::filesystem::path& path, std::span<const double> observations,
                       std::span<const double> predictions, std::span<const double> errors) {
    CFile out = open_file(path, "w");
    if (!out) return false;
    std::fprintf(out.get(), "%-8s\t%-8s\t%-8s\n", " Series", " Predictions", "Error");
    for (std::size_t s = 0; s < predictions.size(); ++s)
        std::fprintf(out.get(), "%8.5f\t%8.5f\t%8.5f\n", observations[s], predictions[s], errors[s]);
    return true;
}

}  // namespace gorva
