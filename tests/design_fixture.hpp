#pragma once

// The threshold model's design written out apart from the program: columns [constant (Unique) |
// one dummy per regime (Distinct)], then for each lag k: x[t-k] and (z - r_m)^+ x[t-k] for
// m = 0..R-1, z = x[t-d]; r holds r_0 (the sample minimum) .. r_{R-1}.

#include <algorithm>
#include <vector>

#include "base/settings.hpp"

namespace gorva::test {

struct DesignShape {
    ConstantOption option;
    int R, p, d;
};

inline int lead_columns(const DesignShape& s) {
    return s.option == ConstantOption::Unique ? 1 : s.option == ConstantOption::Distinct ? s.R : 0;
}
inline int lag_column(const DesignShape& s, int k) { return lead_columns(s) + (k - 1) * (s.R + 1); }

inline std::vector<double> row_of(const std::vector<double>& x, int t, const DesignShape& s, const std::vector<double>& r) {
    const double z = x[t - s.d];
    std::vector<double> row;
    if (s.option == ConstantOption::Unique) row.push_back(1.0);
    if (s.option == ConstantOption::Distinct) {
        int regime = s.R - 1;
        for (int i = 1; i < s.R; ++i)
            if (z <= r[i]) {
                regime = i - 1;
                break;
            }
        for (int i = 0; i < s.R; ++i) row.push_back(i == regime ? 1.0 : 0.0);
    }
    for (int k = 1; k <= s.p; ++k) {
        row.push_back(x[t - k]);
        for (int m = 0; m < s.R; ++m) row.push_back(std::max(z - r[m], 0.0) * x[t - k]);
    }
    return row;
}

}  // namespace gorva::test
