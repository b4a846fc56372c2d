#include "numeric/random.hpp"

#include <ctime>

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

void rng_fill(std::span<int> out) {
    std::uint32_t state = rng_state;
    for (int& k : out) {
        state = state * 1103515245u + 12345u;
        k = static_cast<int>((state / 65536u) % 32768u);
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
