// Dates, times and UTC offsets of the summary (see DayHour.h). The day arithmetic is
// <chrono>'s civil calendar: year_month_day to and from sys_days, exact for every proleptic
// Gregorian date.
#include "DayHour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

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

std::optional<int> ParseSecondOfDay(std::string_view text) {
    if (text.size() < 5 || text[2] != ':') return std::nullopt;
    int h = 0, m = 0, s = 0;
    if (!Digits(text, 0, 2, h) || !Digits(text, 3, 2, m) || h > 23 || m > 59) return std::nullopt;
    if (text.size() > 5) {
        if (text.size() < 8 || text[5] != ':' || !Digits(text, 6, 2, s) || s > 60)
            return std::nullopt;
        if (text.size() > 8 && text[8] != '.') return std::nullopt;
    }
    return h * 3600 + m * 60 + std::min(s, 59);
}

std::string FormatUtcOffset(int minutes) {
    const int size = minutes < 0 ? -minutes : minutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', size / 60, size % 60);
    return text;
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
    auto prefixed = [&text](std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if ((text[i] & ~0x20) != prefix[i]) return false;
        text.remove_prefix(prefix.size());
        return true;
    };
    if ((prefixed("UTC") || prefixed("GMT")) && text.empty()) return 0;
    int sign = 1;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        sign = text[0] == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    int h = 0, m = 0;
    bool valid = false;
    if (text.size() == 1 || text.size() == 2) {  // H, HH
        valid = Digits(text, 0, text.size(), h);
    } else if (text.size() == 4 && text[1] == ':') {  // H:MM
        valid = Digits(text, 0, 1, h) && Digits(text, 2, 2, m);
    } else if (text.size() == 5 && text[2] == ':') {  // HH:MM
        valid = Digits(text, 0, 2, h) && Digits(text, 3, 2, m);
    } else if (text.size() == 4) {  // HHMM
        valid = Digits(text, 0, 2, h) && Digits(text, 2, 2, m);
    }
    if (!valid || m > 59) return std::nullopt;
    const int minutes = (h * 60 + m) * sign;
    if (minutes < -12 * 60 || minutes > 14 * 60) return std::nullopt;
    return minutes;
}

int MachineUtcOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace kestrova::insight
