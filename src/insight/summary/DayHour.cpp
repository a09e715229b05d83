// Dates, times and UTC offsets of the summary (see DayHour.h). The day arithmetic is
// <chrono>'s civil calendar: year_month_day to and from sys_days, exact for every proleptic
// Gregorian date.
#include "DayHour.h"

#include <chrono>
#include <cstdio>

#include "IntegerMath.h"

namespace kestrova::insight {

namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> ParseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int y = 0, m = 0, d = 0;
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{y},
                                           std::chrono::month{static_cast<unsigned>(m)},
                                           std::chrono::day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

std::optional<int> ParseTimeOfDay(std::string_view text) {
    if (text.size() < 5 || text[2] != ':') return std::nullopt;
    int h = 0, m = 0;
    if (!Digits(text, 0, 2, h) || !Digits(text, 3, 2, m) || h > 23 || m > 59) return std::nullopt;
    if (text.size() > 5) {
        int s = 0;
        if (text.size() < 8 || text[5] != ':' || !Digits(text, 6, 2, s) || s > 60)
            return std::nullopt;
        if (text.size() > 8 && text[8] != '.') return std::nullopt;
    }
    return h * 60 + m;
}

std::string FormatDay(std::int64_t days) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::int64_t HourSlot(std::int64_t days, int minuteOfDay, int offsetMinutes) {
    const std::int64_t minutes = days * 1440 + minuteOfDay + offsetMinutes;
    return FloorDiv(minutes, 60);
}

std::optional<int> ParseUtcOffset(std::string_view text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':')
        return std::nullopt;
    int h = 0, m = 0;
    if (!Digits(text, 1, 2, h) || !Digits(text, 4, 2, m) || m > 59) return std::nullopt;
    const int minutes = (h * 60 + m) * (text[0] == '-' ? -1 : 1);
    if (minutes < -12 * 60 || minutes > 14 * 60) return std::nullopt;
    return minutes;
}

}  // namespace kestrova::insight
