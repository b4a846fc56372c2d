#include "numeric/random.hpp"

#include <ctime>
#include <utility>

namespace gorva {

namespace {
// The one global of the program: the state of the shared random sequence.
std::uint32_t rng_state = 1;
}  // namespace

void rng_seed(std::uint32_t seed) { rng_state = seed; }

int rng_next() {
    rng_state = rng_state * 1103515245u + 12345u;
    return static_cast<int>((rng_state / 65536u) % 32768u);
}

namespace {

constexpr std::uint32_t kMultiplier = 1103515245u, kIncrement = 12345u;
constexpr int kLanes = 8;

// kLanes steps of the recurrence in one: s -> a^L s + c (a^(L-1) + ... + 1), modulo 2^32.
constexpr std::pair<std::uint32_t, std::uint32_t> leap() {
    std::uint32_t a = 1u, c = 0u;
    for (int i = 0; i < kLanes; ++i) {
        a = a * kMultiplier;
        c = c * kMultiplier + kIncrement;
    }
    return {a, c};
}

}  // namespace

void rng_fill(std::span<int> out) {
    // kLanes interleaved sequences, each leaping kLanes steps at a time, give the numbers of the
    // one sequence in its order; the lanes are independent, so the multiplications overlap.
    std::uint32_t state = rng_state;
    std::size_t i = 0;
    if (out.size() >= 2 * kLanes) {
        std::uint32_t lane[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            state = state * kMultiplier + kIncrement;
            lane[j] = state;
            out[static_cast<std::size_t>(j)] = static_cast<int>((state >> 16) & 0x7fffu);
        }
        constexpr auto step = leap();
        for (i = kLanes; i + kLanes <= out.size(); i += kLanes)
            for (int j = 0; j < kLanes; ++j) {
                lane[j] = lane[j] * step.first + step.second;
                out[i + static_cast<std::size_t>(j)] = static_cast<int>((lane[j] >> 16) & 0x7fffu);
            }
        state = lane[kLanes - 1];
    }
    for (; i < out.size(); ++i) {
        state = state * kMultiplier + kIncrement;
        out[i] = static_cast<int>((state >> 16) & 0x7fffu);
    }
    rng_state = state;
}

int draws_below(double p) {
    int count = 0;
    while (count <= kRandMax && count / 32767.0 < p) ++count;
    return count;
}

int draws_at_most(double p) {
    int count = 0;
    while (count <= kRandMax && count / 32767.0 <= p) ++count;
    return count;
}

std::int64_t system_clock_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace gorva
