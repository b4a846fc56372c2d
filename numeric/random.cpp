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

std::int64_t system_clock_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace gorva
