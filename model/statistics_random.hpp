#pragma once

// The random numbers of the statistics: a std::mt19937_64 per purpose, seeded from the run's
// seed and a stream number, so that the forecast and the linearity test draw independent numbers
// whatever else was asked for, and the search's generator is never touched.

#include <cstdint>
#include <random>

namespace gorva {

enum class RandomStream : std::uint32_t {
    Forecast = 1,
    Linearity = 2,
    WildBootstrap = 3,
    RegimeTests = 4,
    ThresholdBootstrap = 5,
    RegimeTestsWild = 6,  // the robust regime tests' Rademacher weights
    ImpulseResponses = 7,
    Simulation = 8,
};

inline std::mt19937_64 statistics_generator(std::uint64_t seed, RandomStream stream) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(stream)};
    return std::mt19937_64(seq);
}

// The generator of replication `replication` of a statistic (`part` tells apart the statistic's
// own tests or series): fixed by these numbers alone, so replications can run in any order, on
// any thread or machine, and draw the same numbers.
inline std::mt19937_64 replication_generator(std::uint64_t seed, RandomStream stream, std::uint64_t replication,
                                             std::uint32_t part = 0) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed),        static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(stream),      part,
                      static_cast<std::uint32_t>(replication), static_cast<std::uint32_t>(replication >> 32)};
    return std::mt19937_64(seq);
}

// A uniform index 0..size-1 from one or more draws, without modulo bias (the same on every
// standard library, unlike std::uniform_int_distribution).
inline std::size_t uniform_index(std::mt19937_64& rng, std::size_t size) {
    constexpr std::uint64_t range = std::mt19937_64::max() - std::mt19937_64::min();
    // The largest v whose count v + 1 of accepted values is a multiple of size.
    const std::uint64_t limit = range - (range % size + 1) % size;
    std::uint64_t v;
    do v = rng() - std::mt19937_64::min();
    while (v > limit);
    return static_cast<std::size_t>(v % size);
}

}  // namespace gorva
