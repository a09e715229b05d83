// Dates, times and UTC offsets of the summary (see DayHour.h). The day arithmetic is the
// well-known civil-days conversion over 400-year eras, exact for every Gregorian date.
#include "DayHour.h"

#include <cstdio>
#include <ctime>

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

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = FloorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

std::optional<std::int64_t> ParseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int y = 0, m = 0, d = 0;
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d))
        return std::nullopt;
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return std::nullopt;
    const int last = kMonthDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
    if (d > last) return std::nullopt;
    return DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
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
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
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
