#pragma once
// The logs the insight-window tests look at: a day of crawler visits of every kind of engine,
// a log over three days, and variants without sc-status or time-taken.

#include <string>

#include "../insight/summary_fixtures.h"

namespace kestrova::insight::testing {

inline constexpr std::string_view kSogouUa =
    "Sogou+web+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)";

// Records of the IIS 7.5 fields `names` (a subset may be left out): Baidu from a genuine and a
// fake address, Google, Sogou, Bing from a private address, and one browser.
inline std::string DayLog(std::string_view names = kIis75) {
    auto r = [names](Values v) { return Record(names, v); };
    const std::string baidu(kBaiduUa);
    return Header(names) +
           r({{"time", "08:05:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu}, {"time-taken", "50"}}) +
           r({{"time", "08:40:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu},
              {"cs-uri-stem", "/product/detail.aspx"}, {"time-taken", "100"}}) +
           r({{"time", "09:10:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu},
              {"cs-uri-stem", "/product/detail.aspx"}, {"sc-status", "404"}, {"time-taken", "120"}}) +
           r({{"time", "09:15:00"}, {"c-ip", "185.220.101.33"}, {"cs(User-Agent)", baidu},
              {"sc-status", "404"}, {"time-taken", "30"}}) +
           r({{"time", "23:30:00"}, {"c-ip", "185.220.101.33"}, {"cs(User-Agent)", baidu},
              {"cs-uri-stem", "/x"}, {"sc-status", "500"}, {"time-taken", "1500"}}) +
           r({{"time", "08:20:00"}, {"c-ip", "66.249.66.1"}}) +
           r({{"time", "10:00:00"}, {"c-ip", "123.126.113.7"}, {"cs(User-Agent)", std::string(kSogouUa)},
              {"sc-status", "301"}}) +
           r({{"time", "11:00:00"}, {"c-ip", "192.168.1.20"}, {"cs(User-Agent)", std::string(kBingUa)}}) +
           r({{"time", "12:00:00"}, {"c-ip", "10.1.1.1"}, {"cs(User-Agent)", std::string(kBrowserUa)}});
}

// Google on 1 and 3 December, nothing on the 2nd: a span of more than 48 hours.
inline std::string ThreeDayLog() {
    return Header(kIis75) + Record(kIis75, {{"date", "2026-12-01"}, {"time", "00:10:00"}}) +
           Record(kIis75, {{"date", "2026-12-01"}, {"time", "05:10:00"}}) +
           Record(kIis75, {{"date", "2026-12-03"}, {"time", "23:10:00"}});
}

}  // namespace kestrova::insight::testing
