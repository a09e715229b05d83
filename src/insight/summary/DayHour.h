#pragma once
// The calendar arithmetic of the summary: IIS writes each record's date and time in UTC
// ("2026-12-01" and "08:15:32"); the summary counts hits by day and hour after an optional
// shift to the user's time zone, so a record can move to another day, month or year.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::insight {

// Days since 1970-01-01 of a "YYYY-MM-DD" date (proleptic Gregorian), or none when the text is
// not such a date.
std::optional<std::int64_t> ParseDate(std::string_view text);

// Minutes since midnight of an "HH:MM" or "HH:MM:SS[.fff]" time, or none.
std::optional<int> ParseTimeOfDay(std::string_view text);

// "YYYY-MM-DD" of a day number of ParseDate.
std::string FormatDay(std::int64_t days);

// The hour slot (days * 24 + hour) of a date and time shifted by `offsetMinutes`.
std::int64_t HourSlot(std::int64_t days, int minuteOfDay, int offsetMinutes);

// Minutes of a UTC offset written "+HH:MM" or "-HH:MM", from -12:00 to +14:00; none otherwise.
std::optional<int> ParseUtcOffset(std::string_view text);

}  // namespace kestrova::insight
