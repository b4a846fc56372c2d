#include "base/dates.hpp"

#include <date/date.h>

#include <cstdio>

namespace gorva {

namespace {

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int number(std::string_view s) {
    int v = 0;
    for (const char c : s) v = v * 10 + (c - '0');
    return v;
}

// A date as a count on its own scale: days since the epoch, or months, quarters or years since
// year 0. Dates of one kind are evenly spaced when these counts are.
struct Parsed {
    DateKind kind;
    long long count;
};

std::optional<Parsed> parse(std::string_view t) {
    if (t.size() < 4 || !digits(t.substr(0, 4))) return std::nullopt;
    const int year = number(t.substr(0, 4));
    if (t.size() == 4) return Parsed{DateKind::Year, year};
    if (t[4] != '-') return std::nullopt;
    if (t.size() == 7 && t[5] == 'Q' && t[6] >= '1' && t[6] <= '4')
        return Parsed{DateKind::Quarter, year * 4LL + (t[6] - '1')};
    if ((t.size() != 7 && t.size() != 10) || !digits(t.substr(5, 2))) return std::nullopt;
    const int month = number(t.substr(5, 2));
    if (month < 1 || month > 12) return std::nullopt;
    if (t.size() == 7) return Parsed{DateKind::Month, year * 12LL + (month - 1)};
    if (t[7] != '-' || !digits(t.substr(8, 2))) return std::nullopt;
    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(number(t.substr(8, 2)))}};
    if (!ymd.ok()) return std::nullopt;
    return Parsed{DateKind::Day, date::sys_days{ymd}.time_since_epoch().count()};
}

std::string text_of(DateKind kind, long long count) {
    char buf[32];
    switch (kind) {
        case DateKind::Year:
            std::snprintf(buf, sizeof buf, "%04lld", count);
            break;
        case DateKind::Quarter:
            std::snprintf(buf, sizeof buf, "%04lld-Q%lld", count / 4, count % 4 + 1);
            break;
        case DateKind::Month:
            std::snprintf(buf, sizeof buf, "%04lld-%02lld", count / 12, count % 12 + 1);
            break;
        case DateKind::Day: {
            const date::year_month_day ymd{date::sys_days{date::days{count}}};
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
            break;
        }
    }
    return buf;
}

// The counts of a strictly increasing list of dates of one kind.
std::optional<std::pair<DateKind, std::vector<long long>>> counts_of(std::span<const std::string> texts) {
    if (texts.empty()) return std::nullopt;
    std::vector<long long> counts;
    counts.reserve(texts.size());
    std::optional<DateKind> kind;
    for (const auto& t : texts) {
        const auto p = parse(t);
        if (!p || (kind && *kind != p->kind)) return std::nullopt;
        if (!counts.empty() && p->count <= counts.back()) return std::nullopt;
        kind = p->kind;
        counts.push_back(p->count);
    }
    return std::make_pair(*kind, std::move(counts));
}

}  // namespace

std::optional<DateKind> date_kind(std::string_view text) {
    const auto p = parse(text);
    if (!p) return std::nullopt;
    return p->kind;
}

std::optional<DateKind> date_column_kind(std::span<const std::string> texts) {
    const auto c = counts_of(texts);
    if (!c) return std::nullopt;
    return c->first;
}

std::vector<std::string> following_dates(std::span<const std::string> dates, int count) {
    const auto c = counts_of(dates);
    if (!c || c->second.size() < 2 || count <= 0) return {};
    const std::vector<long long>& v = c->second;
    const long long step = v[1] - v[0];
    for (std::size_t i = 2; i < v.size(); ++i)
        if (v[i] - v[i - 1] != step) return {};
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) {
        const long long next = v.back() + step * k;
        // Beyond year 9999 a date has no four-digit form.
        const long long per_year = c->first == DateKind::Year ? 1 : c->first == DateKind::Quarter ? 4
                                   : c->first == DateKind::Month ? 12 : 0;
        if (per_year != 0 && next / per_year > 9999) return {};
        std::string t = text_of(c->first, next);
        if (t.size() > 10 || !parse(t)) return {};
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace gorva
