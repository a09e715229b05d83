// Field positions from the names of a #Fields directive (see FieldLayout.h).
#include "FieldLayout.h"

#include "TextRules.h"

namespace kestrova::insight {

FieldLayout FieldLayout::FromNames(std::string_view names, std::string_view clientIpField) {
    FieldLayout layout;
    int dateLocal = Absent, timeLocal = Absent;
    int index = 0;
    std::size_t pos = 0;
    while (pos < names.size()) {
        if (names[pos] == ' ' || names[pos] == '\t') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < names.size() && names[end] != ' ' && names[end] != '\t') ++end;
        const std::string_view name = names.substr(pos, end - pos);
        pos = end;
        // The first field of a name wins should a directive list it twice.
        auto take = [&](int& slot, std::string_view wanted) {
            if (slot == Absent && EqualsFolded(name, wanted)) slot = index;
        };
        take(layout.date, "date");
        take(layout.time, "time");
        take(layout.uriStem, "cs-uri-stem");
        take(layout.status, "sc-status");
        take(layout.timeTaken, "time-taken");
        take(layout.timeTaken, "TimeTakenMS");
        take(dateLocal, "date-local");
        take(timeLocal, "time-local");
        take(layout.userAgent, "cs(User-Agent)");
        take(layout.clientIp, clientIpField);
        take(layout.uriQuery, "cs-uri-query");
        take(layout.subStatus, "sc-substatus");
        take(layout.bytes, "sc-bytes");
        take(layout.site, "s-sitename");
        take(layout.host, "cs-host");
        ++index;
    }
    layout.count = static_cast<std::size_t>(index);
    if ((layout.date == Absent || layout.time == Absent) && dateLocal != Absent &&
        timeLocal != Absent) {
        layout.date = dateLocal;
        layout.time = timeLocal;
        layout.localTime = true;
    }
    return layout;
}

bool IsFieldsDirective(std::string_view line, std::string_view& names) {
    constexpr std::string_view prefix = "#Fields:";
    if (line.size() < prefix.size() || !EqualsFolded(line.substr(0, prefix.size()), prefix))
        return false;
    names = line.substr(prefix.size());
    return true;
}

bool IsKnownDirective(std::string_view line) {
    static constexpr std::string_view kDirectives[] = {
        "#Fields:", "#Software:", "#Version:", "#Date:", "#Remark:", "#Start-Date:", "#End-Date:"};
    for (const std::string_view directive : kDirectives)
        if (line.size() >= directive.size() &&
            EqualsFolded(line.substr(0, directive.size()), directive))
            return true;
    return false;
}

}  // namespace kestrova::insight
