#pragma once

#include <stdexcept>
#include <string>

namespace gorva {

// An input or file error that ends the run. The text is exactly what the "Error" box shows;
// the front end decides how to present it and how the process ends.
class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace gorva
