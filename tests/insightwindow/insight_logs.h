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

inline constexpr std::string_view kGptBotUa =
    "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko;+compatible;+GPTBot/1.2;++https://openai.com/gptbot)";
inline constexpr std::string_view kClaudeBotUa =
    "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko;+compatible;+ClaudeBot/1.0;++claudebot@anthropic.com)";
inline constexpr std::string_view kAhrefsUa =
    "Mozilla/5.0+(compatible;+AhrefsBot/7.0;++http://ahrefs.com/robot/)";

// A crawler of every category: Baidu (2 hits) and Google (1) searching; GPTBot twice, from two
// addresses (one 404), and ClaudeBot once from one of them (AI: 3 hits, 2 addresses, times
// 100, 200 and 600 ms); AhrefsBot (SEO); an unknown crawler (其他爬虫); and a browser.
inline std::string CategoriesLog() {
    auto r = [](Values v) { return Record(kIis75, v); };
    const std::string baidu(kBaiduUa), gpt(kGptBotUa);
    return Header(kIis75) +
           r({{"time", "08:05:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu}}) +
           r({{"time", "09:05:00"}, {"c-ip", "220.181.108.75"}, {"cs(User-Agent)", baidu}}) +
           r({{"time", "08:20:00"}, {"c-ip", "66.249.66.1"}}) +
           r({{"time", "10:00:00"}, {"c-ip", "20.15.240.10"}, {"cs(User-Agent)", gpt}, {"time-taken", "100"}}) +
           r({{"time", "11:00:00"}, {"c-ip", "20.15.240.11"}, {"cs(User-Agent)", gpt}, {"sc-status", "404"},
              {"time-taken", "200"}}) +
           r({{"time", "12:00:00"}, {"c-ip", "20.15.240.10"}, {"cs(User-Agent)", std::string(kClaudeBotUa)},
              {"time-taken", "600"}}) +
           r({{"time", "13:00:00"}, {"c-ip", "54.36.148.1"}, {"cs(User-Agent)", std::string(kAhrefsUa)}}) +
           r({{"time", "14:00:00"}, {"c-ip", "203.0.113.9"}, {"cs(User-Agent)", "FooCrawler/2.1"}}) +
           r({{"time", "15:00:00"}, {"c-ip", "10.1.1.1"}, {"cs(User-Agent)", std::string(kBrowserUa)}});
}

// Google on 1 and 3 December, nothing on the 2nd: a span of more than 48 hours.
inline std::string ThreeDayLog() {
    return Header(kIis75) + Record(kIis75, {{"date", "2026-12-01"}, {"time", "00:10:00"}}) +
           Record(kIis75, {{"date", "2026-12-01"}, {"time", "05:10:00"}}) +
           Record(kIis75, {{"date", "2026-12-03"}, {"time", "23:10:00"}});
}

}  // namespace kestrova::insight::testing
