#pragma once

// Dates of a time series as spreadsheets write them: ISO 8601 days (2020-01-31), months
// (2020-01), quarters (2020-Q1) and years (2020).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gorva {

enum class DateKind { Day, Month, Quarter, Year };

// The kind of `text` when it is a valid date of one of the four forms, else nothing.
std::optional<DateKind> date_kind(std::string_view text);

// The kind shared by every text when all are dates of one kind and strictly increasing (the
// labels of a time series), else nothing. An empty list has none.
std::optional<DateKind> date_column_kind(std::span<const std::string> texts);

// The `count` dates after the last of `dates` when they are dates of one kind, strictly
// increasing and evenly spaced (the same number of days, months, quarters or years between
// neighbours); otherwise an empty list.
std::vector<std::string> following_dates(std::span<const std::string> dates, int count);

}  // namespace gorva
