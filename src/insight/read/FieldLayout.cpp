// Field positions from the names of a #Fields directive (see FieldLayout.h).
#include "FieldLayout.h"

#include "TextRules.h"

namespace kestrova::insight {

FieldLayout FieldLayout::FromNames(std::string_view names, std::string_view clientIpField) {
    FieldLayout layout;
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
        take(layout.userAgent, "cs(User-Agent)");
        take(layout.clientIp, clientIpField);
        ++index;
    }
    layout.count = static_cast<std::size_t>(index);
    return layout;
}

bool IsFieldsDirective(std::string_view line, std::string_view& names) {
    constexpr std::string_view prefix = "#Fields:";
    if (line.size() < prefix.size() || !EqualsFolded(line.substr(0, prefix.size()), prefix))
        return false;
    names = line.substr(prefix.size());
    return true;
}

}  // namespace kestrova::insight
