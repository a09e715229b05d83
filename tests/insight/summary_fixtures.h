#pragma once
// Small IIS logs for the summary tests, built in the test: a record is given as the values of
// the fields that matter to a case, every other field of the #Fields names taking a plain
// default, so each case shows only what it is about.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::insight::testing {

// The IIS 7.5 default fields (what applies before any #Fields directive).
inline constexpr std::string_view kIis75 =
    "date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "sc-status sc-substatus sc-win32-status time-taken";
// The IIS 10 default fields: a referer before sc-status.
inline constexpr std::string_view kIis10 =
    "date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "cs(Referer) sc-status sc-substatus sc-win32-status time-taken";

inline constexpr std::string_view kGoogleUa =
    "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)";
inline constexpr std::string_view kBaiduUa =
    "Mozilla/5.0+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)";
inline constexpr std::string_view kBingUa =
    "Mozilla/5.0+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)";
inline constexpr std::string_view kBrowserUa =
    "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+Firefox/132.0";

using Values = std::map<std::string, std::string, std::less<>>;

inline std::vector<std::string_view> Names(std::string_view names) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < names.size()) {
        const std::size_t end = std::min(names.find(' ', pos), names.size());
        if (end > pos) out.push_back(names.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// One record of the fields `names`, CR LF ended.
inline std::string Record(std::string_view names, const Values& values = {}) {
    static const Values defaults = {
        {"date", "2026-12-01"},   {"time", "08:15:00"},
        {"s-ip", "10.0.0.4"},     {"cs-method", "GET"},
        {"cs-uri-stem", "/"},     {"s-port", "443"},
        {"c-ip", "66.249.66.1"},  {"cs(User-Agent)", std::string(kGoogleUa)},
        {"sc-status", "200"},     {"sc-substatus", "0"},
        {"sc-win32-status", "0"}, {"time-taken", "10"},
    };
    std::string line;
    for (const std::string_view name : Names(names)) {
        if (!line.empty()) line += ' ';
        if (auto it = values.find(name); it != values.end())
            line += it->second;
        else if (auto d = defaults.find(name); d != defaults.end())
            line += d->second;
        else
            line += '-';
    }
    return line + "\r\n";
}

// The header block IIS writes before the records of `names`.
inline std::string Header(std::string_view names) {
    return "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
           "#Date: 2026-12-01 00:00:00\r\n#Fields: " +
           std::string(names) + "\r\n";
}

}  // namespace kestrova::insight::testing
