// libFuzzer target: the gorva-batch argument parser (--set, --seed, --json, --help) on any
// arguments. The input is split into arguments at NUL bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/batch.hpp"
#include "report/json.hpp"

namespace {

template <class Record>
void check_ranges(std::span<const gorva::Field<Record>> fields, const Record& record) {
    for (const auto& f : fields)
        if (f.valid && !f.valid->contains(f.get(record))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    std::string error;
    const auto options = gorva::batch::parse_arguments(args, error);
    if (!options) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    // Accepted settings are settings a run can take: every value within its valid set and a course
    // file named.
    const gorva::Settings& s = options->request.settings;
    check_ranges(gorva::model_fields(), s.model);
    check_ranges(gorva::ga_fields(), s.ga);
    if (s.model.course_file.empty()) std::abort();
    (void)gorva::json::string(s.model.course_file);
    return 0;
}
