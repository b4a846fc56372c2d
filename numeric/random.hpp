#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace gorva {

// The process-wide generator of integers 0..32767: the portable linear congruential generator
// of the ISO C standard's example, in unsigned 32-bit arithmetic.
inline constexpr int kRandMax = 32767;

void rng_seed(std::uint32_t seed);
int rng_next();
// The next out.size() numbers of the sequence, as that many calls of rng_next would give them.
void rng_fill(std::span<int> out);
// The count of generator values k with k / 32767.0 < p: comparing a drawn k with it decides
// uniform_random() < p exactly, without the division.
int draws_below(double p);
// The same for k / 32767.0 <= p.
int draws_at_most(double p);

// The calendar clock in whole seconds; injectable so that a run can be repeated.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_seconds();

}  // namespace gorva
