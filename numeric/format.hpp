#pragma once

#include <string>

namespace gorva {

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gorva
