#include "numeric/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace gorva {

void nr_error(std::string_view text) {
    std::fputs("Numerical Recipes run-time error...\n", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputs("\n...now exiting to system...\n", stderr);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace gorva
