#pragma once
// Where the fields that a crawler summary needs stand in a record. IIS names the fields of the
// records that follow in each header block's "#Fields:" directive; before any such directive
// the IIS 7.5 default order applies. Names are matched ASCII case-insensitively.
//
// IIS Advanced Logging names some fields its own way: "TimeTakenMS" is time-taken, and it may
// log "date-local" and "time-local" (the server's own clock) instead of the UTC "date" and
// "time"; those are read when the block has no date or time, and the layout says so.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::insight {

// The IIS 7.5 default field order, as a #Fields directive would list it.
inline constexpr std::string_view DefaultFieldNames =
    "date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "sc-status sc-substatus sc-win32-status time-taken";

struct FieldLayout {
    static constexpr int Absent = -1;

    std::size_t count = 0;  // number of names; a record with fewer fields is cut short
    int date = Absent;
    int time = Absent;
    int uriStem = Absent;
    int status = Absent;
    int timeTaken = Absent;
    int userAgent = Absent;
    int clientIp = Absent;
    // Not counted by the summary, kept by a store of visits.
    int uriQuery = Absent;
    int subStatus = Absent;
    int bytes = Absent;  // sc-bytes
    int site = Absent;   // s-sitename
    int host = Absent;   // cs-host: the site when s-sitename is not logged
    // The date and time fields are date-local and time-local: already local, never shifted.
    bool localTime = false;

    // The layout of the field names `names` (separated by runs of spaces), the client address
    // taken from the field `clientIpField`.
    static FieldLayout FromNames(std::string_view names, std::string_view clientIpField);
};

// True when `line` is a #Fields directive; `names` then receives the text after its colon.
bool IsFieldsDirective(std::string_view line, std::string_view& names);

// True when `line` is one of the directives a W3C extended log holds: #Software, #Version,
// #Date, #Fields, #Remark, #Start-Date or #End-Date, with its colon.
bool IsKnownDirective(std::string_view line);

}  // namespace kestrova::insight
