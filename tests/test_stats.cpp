#include <gtest/gtest.h>

#include <new>
#include <cmath>
#include <vector>

#include "numeric/replications.hpp"
#include "numeric/acf.hpp"
#include "numeric/pacf.hpp"
#include "numeric/random.hpp"
#include "run/series.hpp"
#include "numeric/stats.hpp"

using namespace gorva;

TEST(Statistics, MeanAndVarianceDivideByN) {
    const std::vector<double> x{1.0, 2.0, 3.0};
    EXPECT_EQ(mean(x), 2.0);
    EXPECT_EQ(variance(x), 2.0 / 3.0);
    const std::vector<double> constant{4.25, 4.25, 4.25, 4.25};
    EXPECT_EQ(variance(constant), 0.0);
}

TEST(Statistics, EmptyInputGivesNotANumber) {
    const std::vector<double> none;
    EXPECT_TRUE(std::isnan(mean(none)));
    EXPECT_TRUE(std::isnan(variance(none)));
}

TEST(Statistics, PositivePart) {
    EXPECT_EQ(positive_part(2.5, 1.0), 1.5);
    EXPECT_EQ(positive_part(1.0, 1.0), 0.0);
    EXPECT_EQ(positive_part(0.5, 1.0), 0.0);
    EXPECT_EQ(positive_part(NAN, 1.0), 0.0);
    EXPECT_EQ(positive_part(1.0, NAN), 0.0);
}

TEST(RandomGenerator, FollowsTheIsoCExampleSequence) {
    // The ISO C example generator seeded with 1 starts 16838, 5758, 10113, 17515, 31051.
    rng_seed(1);
    const int expected[] = {16838, 5758, 10113, 17515, 31051};
    for (int e : expected) EXPECT_EQ(rng_next(), e);

    rng_seed(12345);
    std::vector<int> first;
    for (int i = 0; i < 5; ++i) first.push_back(rng_next());
    rng_seed(12345);
    for (int v : first) EXPECT_EQ(rng_next(), v);
}

TEST(RandomGenerator, StaysInFifteenBitsAndUniformReachesBothEnds) {
    rng_seed(7);
    bool saw_zero = false, saw_max = false;
    for (int i = 0; i < 1 << 20; ++i) {
        const int r = rng_next();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kRandMax);
        saw_zero |= r == 0;
        saw_max |= r == kRandMax;
    }
    EXPECT_TRUE(saw_zero && saw_max);

    // uniform_random is the next integer over 32767.0.
    rng_seed(99);
    const int r = rng_next();
    rng_seed(99);
    EXPECT_EQ(uniform_random(), r / 32767.0);
}

// Blocks of numbers and the integer comparisons stand for single draws and uniform_random.
TEST(RandomGenerator, BlocksAndIntegerThresholdsEqualSingleDraws) {
    for (std::size_t size : {0u, 1u, 7u, 15u, 16u, 17u, 998u}) {
        rng_seed(2024);
        std::vector<int> single;
        for (std::size_t i = 0; i < size + 3; ++i) single.push_back(rng_next());
        rng_seed(2024);
        std::vector<int> block(size);
        rng_fill(block);
        for (int i = 0; i < 3; ++i) block.push_back(rng_next());  // the sequence goes on where it was
        EXPECT_EQ(block, single) << size;
    }
    for (double p : {0.0, 1e-9, 0.01, 0.5, 0.9, 1.0, 1.5}) {
        const int below = draws_below(p), at_most = draws_at_most(p);
        for (int k = 0; k <= kRandMax; ++k) {
            ASSERT_EQ(k < below, k / 32767.0 < p) << p << " " << k;
            ASSERT_EQ(k < at_most, k / 32767.0 <= p) << p << " " << k;
        }
    }
}

// The Ljung-Box statistic of the first 100 lynx values at lag 10, against R 4.2.2:
//   x <- scan("examples/LynxCanadian.txt")[1:100]
//   print(Box.test(x, lag = 10, type = "Ljung-Box")$statistic, digits = 17)
//   245.38524207994348
// R sums in another order, so the doubles may differ in the last places.
TEST(LjungBox, MatchesRsBoxTest) {
    std::vector<double> x(100);
    read_series(GORVA_EXAMPLES "/LynxCanadian.txt", "LynxCanadian.txt", x);
    std::vector<double> acf(11);
    autocorrelations(acf, 100, x, 10);
    EXPECT_NEAR(ljung_box(acf, 100, 10), 245.38524207994348, 245.38524207994348 * 1e-13);
}

// Partial autocorrelations from the theoretical autocorrelations of known processes: an AR(p)
// cuts off after lag p with phi_pp = its last coefficient; an MA(1) decays as
// -(-theta)^k (1 - theta^2) / (1 - theta^(2k + 2)). A series predicted exactly has none past it.
TEST(Statistics, PartialAutocorrelationsOfKnownProcesses) {
    constexpr int L = 6;
    std::vector<double> ar1(L + 1), ar2(L + 1), ma1(L + 1, 0.0);
    for (int k = 0; k <= L; ++k) ar1[k] = std::pow(0.6, k);
    ar2[0] = 1.0;
    ar2[1] = 0.5 / (1.0 - 0.3);
    for (int k = 2; k <= L; ++k) ar2[k] = 0.5 * ar2[k - 1] + 0.3 * ar2[k - 2];
    const double theta = 0.5;
    ma1[0] = 1.0;
    ma1[1] = theta / (1.0 + theta * theta);
    std::vector<double> ma1_pacf(L + 1, 1.0);
    for (int k = 1; k <= L; ++k)
        ma1_pacf[k] = -std::pow(-theta, k) * (1.0 - theta * theta) / (1.0 - std::pow(theta, 2 * k + 2));
    struct Case {
        const char* name;
        std::vector<double> acf, expected;
    };
    const Case cases[] = {
        {"AR(1)", ar1, {1.0, 0.6, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"AR(2)", ar2, {1.0, ar2[1], 0.3, 0.0, 0.0, 0.0, 0.0}},
        {"MA(1)", ma1, ma1_pacf},
    };
    for (const Case& c : cases) {
        const std::vector<double> pacf = partial_autocorrelations(c.acf, L);
        ASSERT_EQ(pacf.size(), c.expected.size()) << c.name;
        for (int k = 0; k <= L; ++k) EXPECT_NEAR(pacf[k], c.expected[k], 1e-12) << c.name << " lag " << k;
    }
    const std::vector<double> exact = partial_autocorrelations(std::vector<double>{1.0, 1.0, 1.0}, 2);
    EXPECT_EQ(exact[1], 1.0);
    EXPECT_TRUE(std::isnan(exact[2]));
    // More lags than autocorrelations: the rest are not numbers.
    EXPECT_TRUE(std::isnan(partial_autocorrelations(ar1, L + 2)[L + 1]));
}

// Replications on worker threads: every index runs once whatever the thread count, a stop asked
// at a count is taken at that count, and an exception in a task (the lowest index's) reaches the
// caller instead of ending the process.
TEST(Replications, EveryIndexOnceStopAtACountAndErrorsToTheCaller) {
    for (const int threads : {1, 2, 3}) {
        std::vector<int> runs(100, 0);
        const ReplicationRun all = run_replications(runs.size(), threads, [&](std::size_t i, std::size_t slot) {
            ASSERT_LT(slot, static_cast<std::size_t>(threads));
            ++runs[i];
        });
        EXPECT_FALSE(all.stopped);
        EXPECT_EQ(all.done, 100u);
        EXPECT_EQ(runs, std::vector<int>(100, 1));

        std::vector<std::size_t> asked;
        const ReplicationRun cut = run_replications(
            100, threads, [](std::size_t, std::size_t) {},
            [&](std::size_t done) {
                asked.push_back(done);
                return done < 7;
            });
        EXPECT_TRUE(cut.stopped);
        EXPECT_EQ(cut.done, 7u);
        EXPECT_EQ(asked, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}));

        EXPECT_THROW(run_replications(50, threads,
                                      [](std::size_t i, std::size_t) {
                                          if (i == 20) throw std::bad_alloc();
                                      }),
                     std::bad_alloc);
    }
}
