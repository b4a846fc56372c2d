#include "run/series.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "numeric/cfile.hpp"
#include "base/error.hpp"

namespace gorva {

void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series) {
    CFile in = open_file(file, "r");
    if (!in) throw RunError("File " + std::string(name_as_typed) + " could not be opened");

    const std::size_t total = series.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < total; ++i) {
        double value = 0.0;
        const int r = std::fscanf(in.get(), "%le", &value);
        if (r == EOF) break;
        // A value that is no number, or not a finite one, would poison the sort and every fit.
        if (r != 1 || !std::isfinite(value)) throw RunError("Element " + std::to_string(i + 1) + " could not be read");
        series[i] = value;
        ++count;
    }
    if (count != total) throw RunError("Element of time series less of " + std::to_string(total));
}

}  // namespace gorva
