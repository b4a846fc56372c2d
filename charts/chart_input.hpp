#pragma once

// What gorva-batch hands to the chart helper and what the helper hands back, as bytes.
//
// In: a published model and, when one was made, its forecast, every value exact (doubles as
// their bits). Out: the pictures, each a file name and its bytes. Both are read with every size
// checked against what is left and every shape the charts index checked, so a cut or altered
// stream is refused with a reason, never read past its end.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/forecast.hpp"
#include "model/published.hpp"

namespace gorva::charts {

struct ChartInput {
    PublishedModel model;
    std::optional<Forecast> forecast;
};

std::string encode_chart_input(const PublishedModel& model, const Forecast* forecast);
// The input, or the reason it cannot be read in `error`.
std::optional<ChartInput> decode_chart_input(std::string_view bytes, std::string& error);

struct Picture {
    std::string name;   // a plain file name: lower-case letters, digits and '-', then ".png" or ".svg"
    std::string bytes;
};

std::string encode_pictures(std::span<const Picture> pictures);
std::optional<std::vector<Picture>> decode_pictures(std::string_view bytes, std::string& error);

// True for the names a picture may have (no folder, no hidden file, a known ending).
bool valid_picture_name(std::string_view name);

}  // namespace gorva::charts
