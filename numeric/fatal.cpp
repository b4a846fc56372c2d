/*
 * Turns error text into a thrown AllocationFailure, or into the message a front end prints before
 * exiting.
 */
#include "numeric/fatal.hpp"

namespace gorva {

void nr_error(std::string_view text) { throw AllocationFailure(std::string(text)); }

std::string fatal_error_lines(std::string_view text) {
    std::string out = "Numerical Recipes run-time error...\n";
    out += text;
    out += "\n...now exiting to system...\n";
    return out;
}

}  // namespace gorva
