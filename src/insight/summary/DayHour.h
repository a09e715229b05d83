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

// Seconds since midnight of an "HH:MM" or "HH:MM:SS[.fff]" time (a leap second 60 read as 59,
// so the minute stays), or none.
std::optional<int> ParseSecondOfDay(std::string_view text);

// "YYYY-MM-DD" of a day number of ParseDate.
std::string FormatDay(std::int64_t days);

// The hour slot (days * 24 + hour) of a date and time shifted by `offsetMinutes`.
std::int64_t HourSlot(std::int64_t days, int minuteOfDay, int offsetMinutes);

// Minutes of a UTC offset from -12:00 to +14:00 as people write it: hours with or without a
// sign (a missing sign is +) and with or without minutes, "+8", "8", "-5", "+08", "+0800",
// "-05:30", "+08:00", optionally after "UTC" or "GMT" ("UTC+8", "GMT-05:30"; "UTC" alone is 0).
// Hours have one or two digits, minutes two (after a colon, or as the last two of four digits)
// and are below 60. None for anything else, spaces included.
std::optional<int> ParseUtcOffset(std::string_view text);

// An offset as "+08:00", "-05:30", "+00:00".
std::string FormatUtcOffset(int minutes);

// The machine's current offset from UTC in minutes (its time zone, with daylight saving time as
// it is now); 0 when the system cannot tell.
int MachineUtcOffsetMinutes();

}  // namespace kestrova::insight
