// libFuzzer target: the course file reader on any bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error.hpp"
#include "run/series.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how many values to read (1 to 64), so that short inputs also reach
    // a complete read; the rest is the file.
    const std::size_t total = data[0] % 64 + 1;
    std::vector<double> series(total, 0.0);
    std::vector<std::uint8_t> text(data + 1, data + size);
    text.push_back(0);  // fmemopen wants a buffer of at least one byte
    std::FILE* in = ::fmemopen(text.data(), size - 1, "r");
    if (!in) return 0;
    try {
        gorva::read_series(in, "fuzz.txt", series);
        // A read that returns must have filled every value with a finite number.
        for (const double x : series)
            if (!std::isfinite(x)) std::abort();
    } catch (const gorva::RunError&) {
    }
    std::fclose(in);
    return 0;
}
