// The hours an IIS log file's name gives (see LogName.h).
#include "LogName.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "TextRules.h"

namespace kestrova::insight {

namespace {

int TwoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

std::int64_t DayNumber(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

}  // namespace

std::string_view FileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\:");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string SiteFolderOf(std::string_view path) {
    static constexpr std::string_view Service = "W3SVC";
    // Folders from the last: what stands before each '/', '\\' or ':' back to the one before.
    std::size_t end = path.find_last_of("/\\:");
    while (end != std::string_view::npos && end > 0) {
        const std::size_t before = path.find_last_of("/\\:", end - 1);
        const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
        const std::string_view folder = path.substr(begin, end - begin);
        if (folder.size() > Service.size() && EqualsFolded(folder.substr(0, Service.size()), Service) &&
            std::all_of(folder.begin() + Service.size(), folder.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return std::string(Service) + std::string(folder.substr(Service.size()));
        if (before == std::string_view::npos) break;
        end = before;
    }
    return {};
}

std::size_t IisPrefixLength(std::string_view fileName) {
    // Longest prefix first: "u_extend" before "u_ex", "extend" before "ex".
    static constexpr std::array<std::string_view, 4> Prefixes = {"u_extend", "u_ex", "extend",
                                                                 "ex"};
    for (const std::string_view prefix : Prefixes)
        if (fileName.size() > prefix.size() &&
            EqualsFolded(fileName.substr(0, prefix.size()), prefix) &&
            fileName[prefix.size()] >= '0' && fileName[prefix.size()] <= '9')
            return prefix.size();
    return 0;
}

std::optional<HourSpan> SpanOfLogName(std::string_view fileName) {
    const std::size_t start = IisPrefixLength(fileName);
    if (start == 0) return std::nullopt;
    std::size_t end = start;
    while (end < fileName.size() && fileName[end] >= '0' && fileName[end] <= '9') ++end;
    const std::string_view digits = fileName.substr(start, end - start);
    if (digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;

    // Two-digit years: IIS writes them for 2000 to 2099.
    const int year = 2000 + TwoDigits(digits, 0);
    const int month = TwoDigits(digits, 2);
    if (month < 1 || month > 12) return std::nullopt;
    const std::chrono::year_month_day_last last{
        std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
        std::chrono::last};
    const int lastDay = static_cast<int>(static_cast<unsigned>(last.day()));
    if (digits.size() == 4)
        return HourSpan{DayNumber(year, month, 1) * 24, (DayNumber(year, month, lastDay) + 1) * 24};

    const int day = TwoDigits(digits, 4);
    if (day < 1 || day > lastDay) return std::nullopt;
    const std::int64_t first = DayNumber(year, month, day);
    if (digits.size() == 8) {
        const int hour = TwoDigits(digits, 6);
        if (hour > 23) return std::nullopt;
        return HourSpan{first * 24 + hour, first * 24 + hour + 1};
    }
    // A week WW starts on day WW or later and ends by day 7 x WW.
    const int lastOfSpan = day <= 5 ? std::min(7 * day, lastDay) : day;
    return HourSpan{first * 24, (DayNumber(year, month, lastOfSpan) + 1) * 24};
}

}  // namespace kestrova::insight
