#pragma once

// The fatal error of an exhausted heap. The core never ends the process: an allocator that fails
// throws AllocationFailure with its text, and each front end writes the three lines of
// fatal_error_lines to standard error and exits with code 1.

#include <new>
#include <string>
#include <string_view>

namespace gorva {

class AllocationFailure : public std::bad_alloc {
public:
    explicit AllocationFailure(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Throws AllocationFailure carrying `text`.
[[noreturn]] void nr_error(std::string_view text);

// "Numerical Recipes run-time error...", the text, "...now exiting to system...", each with a
// line end.
std::string fatal_error_lines(std::string_view text);

}  // namespace gorva
