#pragma once
// The hours a log file can hold, from its IIS name. IIS names each file by the period it rolls
// over at: u_exYYMMDD.log for a day, u_exYYMMDDHH.log for an hour, u_exYYMM.log for a month and
// u_exYYMMWW.log for the WWth week of a month (01 to 05, which reads like a day). The names are
// in UTC unless the site rolls over by local time; the records are in UTC (Advanced Logging's
// date-local and time-local aside).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::insight {

// The file name of a path or of an archive member's name ("month.zip:W3SVC1/u_ex261201.log"):
// what follows the last '/', '\' or ':'.
std::string_view FileNameOf(std::string_view path);

// The IIS site folder a log lies in: the nearest folder of `path` (an archive member's folders
// first, then the archive's own) named "W3SVC" and digits, any case, as "W3SVC<digits>" (the
// way s-sitename names a site); empty when there is none. "logs/w3svc2/u_ex261201.log" and
// "month.zip:W3SVC2/u_ex261201.log" give "W3SVC2".
std::string SiteFolderOf(std::string_view path);

// The length of the IIS prefix a file name (no folder) starts with, "u_extend", "u_ex", "extend"
// or "ex" in any case, when a digit follows it; 0 when it has none.
std::size_t IisPrefixLength(std::string_view fileName);

// Hours since 1970-01-01 00:00, the end excluded.
struct HourSpan {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// The hours, in the calendar of the name, that the file named `fileName` (no folder; any
// extension after the date, e.g. ".log", ".log.gz", "_x.log") may hold, or none when the name
// is not an IIS name with a readable date: "u_ex", "ex", "u_extend" or "extend", any case, then
// four, six or eight digits. Six digits whose last two are 01 to 05 may be a week: the span then
// runs from that day to the end of the last week it can be (day 7 x WW, or the month's end).
std::optional<HourSpan> SpanOfLogName(std::string_view fileName);

}  // namespace kestrova::insight
