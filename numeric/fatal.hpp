#pragma once

#include <string_view>

namespace gorva {

// Writes the three-line fatal message to standard error and ends the process with exit code 1.
[[noreturn]] void nr_error(std::string_view text);

}  // namespace gorva
