#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "ui/gorva_app.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: gorva [--help] [--version] [Qt options]\n"
    "\n"
    "Opens the GORVA window: fits a threshold autoregressive model to the time series in the\n"
    "course file (ExchangeRate.txt by default), read from the working directory, where the result\n"
    "files (Residuals.txt, Output.xls, Predictions.txt) are written.\n"
    "\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Qt's standard options (for example -platform NAME, -style NAME) are accepted. gorva-batch\n"
    "performs the same run without a window.\n";

constexpr std::string_view kVersion = "gorva " GORVA_VERSION "\n";

// Writes `text` to standard output; 0, or 1 with the reason on standard error when it cannot be
// written (a full disk, a closed pipe).
int print(std::string_view text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int error = errno;
    std::fprintf(stderr, "gorva: standard output could not be written: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

// --help and --version are answered before the application object exists, so they need no
// display. The first of them among the arguments counts.
std::optional<int> answer_information_request(std::span<char* const> args) {
    for (const std::string_view a : args) {
        if (a == "--help" || a == "-h") return print(kUsage);
        if (a == "--version") return print(kVersion);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (const auto code = answer_information_request(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)))) return *code;
    }
    gorva::ui::CGorvaApp app(argc, argv);
    return app.run();
}
