#pragma once

#include <string>

namespace gorva {

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The shortest text that reads back to the same double ("0.1", "2.94001815500766", "1e-07");
// "nan", "inf" and "-inf" for values that are not finite.
std::string shortest(double v);

}  // namespace gorva
