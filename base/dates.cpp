/*
 * Recognises years, quarters, months and days written as text, and continues a regular series of
 * them. Each date is parsed to a whole number on the scale of its kind, so that order and spacing
 * become plain arithmetic, and the results are turned back into text. A series must be of one kind
 * and strictly increasing. Equal steps are simply extended; days with unequal gaps get a second
 * try as dates stamped once every few months. A series that cannot be continued in full yields an
 * empty list, not a partial one.
 */
#include "base/dates.hpp"

#include <date/date.h>

#include <algorithm>
#include <cstdio>

namespace gorva {

namespace {

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The caller must have passed the text through digits() first. At most four digits arrive here, so
// the sum cannot overflow.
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

// The length decides the form: 4 characters for a year, 7 for a quarter or month, 10 for a day.
// The length tests come before the later characters are read, so short text is never indexed past
// its end.
std::optional<Parsed> parse(std::string_view t) {
    if (t.size() < 4 || !digits(t.substr(0, 4))) return std::nullopt;
    const int year = number(t.substr(0, 4));
    if (t.size() == 4) return Parsed{DateKind::Year, year};
    if (t[4] != '-') return std::nullopt;
    // Quarters are counted from zero within the year: "2020-Q3" gives 2020 * 4 + 2 = 8082.
    if (t.size() == 7 && t[5] == 'Q' && t[6] >= '1' && t[6] <= '4')
        return Parsed{DateKind::Quarter, year * 4LL + (t[6] - '1')};
    if ((t.size() != 7 && t.size() != 10) || !digits(t.substr(5, 2))) return std::nullopt;
    const int month = number(t.substr(5, 2));
    if (month < 1 || month > 12) return std::nullopt;
    if (t.size() == 7) return Parsed{DateKind::Month, year * 12LL + (month - 1)};
    if (t[7] != '-' || !digits(t.substr(8, 2))) return std::nullopt;
    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(number(t.substr(8, 2)))}};
    // Catches days the month does not have, such as 2021-02-29.
    if (!ymd.ok()) return std::nullopt;
    return Parsed{DateKind::Day, date::sys_days{ymd}.time_since_epoch().count()};
}

// The inverse of parse for counts that are not negative: quarter 8082 gives 8082 / 4 = 2020 and
// 8082 % 4 + 1 = 3, so "2020-Q3".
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
    // Besides having nothing to continue, an empty list would leave `kind` unset where it is
    // dereferenced at the end.
    if (texts.empty()) return std::nullopt;
    std::vector<long long> counts;
    counts.reserve(texts.size());
    std::optional<DateKind> kind;
    for (const auto& t : texts) {
        const auto p = parse(t);
        if (!p || (kind && *kind != p->kind)) return std::nullopt;
        // Equal counts are refused too, so a repeated date rejects the whole list.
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

namespace {

// Days stamped once every k months (k = 1 monthly, 3 quarterly, 12 yearly): each on day D of
// its month or on the month's last day when the month is shorter (2020-01-31, 2020-02-29,
// 2020-03-31; or the 15th of each month). Their `count` followers, else nothing.
std::optional<std::vector<std::string>> following_month_days(std::span<const std::string> dates, int count) {
    std::vector<date::year_month_day> days;
    // The parse result is used unchecked: following_dates calls this only after counts_of has
    // accepted every text, and only for days. The list must hold at least two dates, since the
    // step is read from the first two.
    for (const std::string& t : dates) days.emplace_back(date::sys_days{date::days{parse(t)->count}});
    const auto months = [](const date::year_month_day& d) {
        return static_cast<long long>(static_cast<int>(d.year())) * 12 + static_cast<unsigned>(d.month()) - 1;
    };
    const auto last_day = [](const date::year_month_day& d) {
        return static_cast<unsigned>(date::year_month_day_last{d.year(), date::month_day_last{d.month()}}.day());
    };
    unsigned day = 0;  // D: the latest day any of them falls on
    // The latest day is taken because a short month hides D: 2020-02-29 alone suggests 29, but
    // 2020-01-31 in the same list shows that D is 31.
    for (const auto& d : days) day = std::max(day, static_cast<unsigned>(d.day()));
    const long long step = months(days[1]) - months(days[0]);
    // Two dates within one month give a step of 0 and no monthly pattern.
    if (step <= 0) return std::nullopt;
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i > 0 && months(days[i]) - months(days[i - 1]) != step) return std::nullopt;
        // With D = 31, February 2020 must show min(31, 29) = 29; the 28th would break the pattern.
        if (static_cast<unsigned>(days[i].day()) != std::min(day, last_day(days[i]))) return std::nullopt;
    }
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) {
        // Each follower is counted from the last given month, not from the follower before it, so
        // a short month does not pull later days down: after 2020-03-31 come 2020-04-30 and then
        // 2020-05-31.
        const long long m = months(days.back()) + step * k;
        if (m / 12 > 9999) return std::vector<std::string>{};
        const date::year_month ym{date::year{static_cast<int>(m / 12)}, date::month{static_cast<unsigned>(m % 12 + 1)}};
        const unsigned last = static_cast<unsigned>(date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}.day());
        const date::year_month_day next{ym.year(), ym.month(), date::day{std::min(day, last)}};
        out.push_back(text_of(DateKind::Day, date::sys_days{next}.time_since_epoch().count()));
    }
    return out;
}

}  // namespace

std::vector<std::string> following_dates(std::span<const std::string> dates, int count) {
    const auto c = counts_of(dates);
    // One date alone gives no step to continue by.
    if (!c || c->second.size() < 2 || count <= 0) return {};
    const std::vector<long long>& v = c->second;
    const long long step = v[1] - v[0];
    for (std::size_t i = 2; i < v.size(); ++i)
        if (v[i] - v[i - 1] != step) {
            // Days a month apart are not evenly spaced in days.
            if (c->first != DateKind::Day) return {};
            return following_month_days(dates, count).value_or(std::vector<std::string>{});
        }
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) {
        // For 2019-Q4 and 2020-Q2 the counts are 8079 and 8081, so the step is 2 and the first
        // follower is 8083, which is 2020-Q4.
        const long long next = v.back() + step * k;
        // Beyond year 9999 a date has no four-digit form.
        const long long per_year = c->first == DateKind::Year ? 1 : c->first == DateKind::Quarter ? 4
                                   : c->first == DateKind::Month ? 12 : 0;
        // The last quarter allowed is 39999, or 9999-Q4; 40000 / 4 is 10000 and ends the attempt.
        // Days have no fixed number per year, so their 0 skips this test and the length of the
        // text is checked instead.
        if (per_year != 0 && next / per_year > 9999) return {};
        std::string t = text_of(c->first, next);
        if (t.size() > 10 || !parse(t)) return {};
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace gorva
