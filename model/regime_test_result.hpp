#pragma once

// The results of the sequential regime tests (run/regime_tests.hpp computes them).

#include <vector>

namespace gorva {

struct RegimeTest {
    int regimes = 0;  // m
    int against = 0;  // m + 1
    int order = 0;
    double statistic = 0.0;
    double p_value = 0.0;  // not a number when cancelled
    int replications = 0;
    int completed = 0;
    int exceedances = 0;
    // Bootstrap paths that left the observed range far behind (an explosive fitted model): drawn
    // again, not counted as replications.
    int diverged = 0;
    bool cancelled = false;
};

struct RegimeTests {
    // The robust form: sup Wald (HC3) over the added threshold, p-values from a wild bootstrap.
    bool robust = false;
    std::vector<RegimeTest> tests;  // in order m = 1, 2, ...; the sequence stops at a cancel
    int chosen = 0;                 // the regime count chosen at 5 %
};

// The first m whose test does not reject at `level` (or was cancelled), else the last m + 1
// tested; 1 with no test.
inline int chosen_regimes(const std::vector<RegimeTest>& tests, double level = 0.05) {
    for (const RegimeTest& t : tests)
        if (t.cancelled || !(t.p_value <= level)) return t.regimes;
    return tests.empty() ? 1 : tests.back().against;
}

}  // namespace gorva
