#pragma once

#include <cstdint>
#include <functional>

namespace gorva {

// The process-wide generator of integers 0..32767: the portable linear congruential generator
// of the ISO C standard's example, in unsigned 32-bit arithmetic.
inline constexpr int kRandMax = 32767;

void rng_seed(std::uint32_t seed);
int rng_next();

// The calendar clock in whole seconds; injectable so that a run can be repeated.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_seconds();

}  // namespace gorva
