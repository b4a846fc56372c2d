#pragma once

// The one way a long computation reports how far it is and learns that it should stop: it calls
// the progress with (done, total) now and then; false asks it to stop after the current step.

#include <cstdint>
#include <functional>

namespace gorva {

using Progress = std::function<bool(std::int64_t done, std::int64_t total)>;

// A progress that only answers whether to stop, for computations with no count of their own.
inline bool keep_going(const Progress& progress, std::int64_t done = 0, std::int64_t total = 0) {
    return !progress || progress(done, total);
}

}  // namespace gorva
